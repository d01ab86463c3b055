# Writes the C++ source of a module's resource table (run by qm_module_resources at build time).
#   cmake -DOUTPUT=file.cpp -DENTRIES="TYPE|ID|FILE;..." -P EmbedResources.cmake
set(arrays "")
set(rows "")
set(index 0)
foreach(entry ${ENTRIES})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 type)
  list(GET fields 1 id)
  list(GET fields 2 file)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char resource${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND rows "    {\"${type}\", ${id}, resource${index}, sizeof(resource${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Made at build time from the module's resource files.
#include \"platform/module/ModuleFile.h\"
#include \"platform/module/Resources.h\"

namespace {

${arrays}
const standin::ModuleResource resourceTable[] = {
${rows}};

HMODULE tableModule = nullptr;

__attribute__((constructor)) void registerResourceTable()
{
    tableModule = standin::moduleOfAddress(resourceTable);
    standin::registerModuleResources(tableModule, resourceTable, sizeof(resourceTable) / sizeof(resourceTable[0]));
}

__attribute__((destructor)) void unregisterResourceTable()
{
    standin::unregisterModuleResources(tableModule);
}

} // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
