/*
 * Breaks the service control program's raw command line into arguments. textAfterProgramName drops
 * the program name, splitString cuts the rest at single blanks, and mergeQuotedArgs rejoins quoted
 * arguments that the blanks cut apart.
 */
#include "tools/Ferrow/CommandWords.h"

namespace qm {

std::vector<std::wstring> splitString(const std::wstring& text, wchar_t delimiter)
{
    std::vector<std::wstring> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        // The last piece runs to the end of the text. For example "a  b" with ' ' gives "a", "",
        // "b", and an empty text gives one empty piece.
        words.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return words;
        start = end + 1;
    }
}

std::vector<std::wstring> mergeQuotedArgs(const std::vector<std::wstring>& words)
{
    std::vector<std::wstring> arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        if (word.empty() || word.front() != L'"') {
            arguments.push_back(word);
            continue;
        }
        const bool last = i + 1 == words.size();
        // The size check keeps a lone quote from taking the substr path. Such a word takes the
        // merge path and, being last, gives an empty argument.
        if (last && word.size() >= 2 && word.back() == L'"') {
            arguments.push_back(word.substr(1, word.size() - 2));
            continue;
        }
        std::wstring argument = word.substr(1);
        while (i + 1 < words.size()) {
            const std::wstring& next = words[++i];
            argument += L' ';
            if (next.find(L'"') != std::wstring::npos) {
                // The last character is dropped as the closing quote. For example the words "\"a"
                // and "b\"" give a b.
                argument += next.substr(0, next.size() - 1);
                break;
            }
            argument += next;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::wstring textAfterProgramName(const std::wstring& commandLine)
{
    std::size_t i = 0;
    bool quoted = false;
    for (; i < commandLine.size(); ++i) {
        const wchar_t c = commandLine[i];
        // A quote toggles the flag, so blanks inside a quoted program path do not end the name.
        if (c == L'"')
            quoted = !quoted;
        else if (!quoted && (c == L' ' || c == L'\t'))
            break;
    }
    // The result starts at the separating blank, so it keeps leading whitespace. A line with no
    // blank outside quotes gives an empty string.
    return commandLine.substr(i);
}

} // namespace qm
