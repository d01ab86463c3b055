// The sub-command enumerator: its cursor, its clones and its references.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/apppipe/AppPipeDouble.h"
#include "tests/shell_kestrune/KestruneFixture.h"

namespace kestrunetest {
namespace {

class EnumeratorTest : public KestruneTest {
protected:
    // An enumerator over three entries "a", "b", "c".
    IEnumExplorerCommand* makeEnumerator()
    {
        server.setReply("MENU_ITEM:0:e:a\nMENU_ITEM:1:e:b\nMENU_ITEM:2:e:c\nGET_MENU_ITEMS:END\n");
        IExplorerCommand* root = makeRoot();
        HRESULT result = S_OK;
        text(result, [&](LPWSTR* t) { return root->GetTitle(nullptr, t); });
        IEnumExplorerCommand* enumerator = nullptr;
        EXPECT_EQ(root->EnumSubCommands(&enumerator), S_OK);
        root->Release();
        return enumerator;
    }

    // The titles of what the next Next(count) hands out, and its answer.
    static std::wstring next(IEnumExplorerCommand* enumerator, ULONG count, HRESULT& result)
    {
        std::vector<IExplorerCommand*> batch(count + 1, nullptr);
        ULONG fetched = 99;
        result = enumerator->Next(count, batch.data(), &fetched);
        std::wstring titles;
        for (ULONG i = 0; i < fetched; ++i) {
            HRESULT ignored = S_OK;
            titles += text(ignored, [&](LPWSTR* t) { return batch[i]->GetTitle(nullptr, t); });
            batch[i]->Release();
        }
        return titles;
    }

    qmtest::AppPipeDouble server;
};

TEST_F(EnumeratorTest, NextSkipAndResetMoveTheCursor)
{
    IEnumExplorerCommand* enumerator = makeEnumerator();
    ASSERT_NE(enumerator, nullptr);
    HRESULT result = E_FAIL;
    EXPECT_EQ(next(enumerator, 0, result), L"");
    EXPECT_EQ(result, S_OK); // nothing asked, nothing handed out
    EXPECT_EQ(next(enumerator, 1, result), L"a");
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(next(enumerator, 2, result), L"c");
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(next(enumerator, 1, result), L"");
    EXPECT_EQ(result, S_FALSE);

    struct Case {
        ULONG skip;
        HRESULT result;
        std::wstring rest;
    } skips[] = {
        {0, S_OK, L"abc"},
        {2, S_OK, L"c"},
        {3, S_FALSE, L""},  // exactly to the end
        {7, S_FALSE, L""},  // past it: stops at the end
        {0xFFFFFFFFu, S_FALSE, L""},
    };
    for (const Case& c : skips) {
        SCOPED_TRACE(c.skip);
        EXPECT_EQ(enumerator->Reset(), S_OK);
        EXPECT_EQ(enumerator->Skip(c.skip), c.result);
        EXPECT_EQ(next(enumerator, 5, result), c.rest);
    }
    // Without an array nothing moves; a missing count is allowed.
    ASSERT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_POINTER);
    IExplorerCommand* one = nullptr;
    EXPECT_EQ(enumerator->Next(1, &one, nullptr), S_OK);
    ASSERT_NE(one, nullptr);
    one->Release();
    EXPECT_EQ(enumerator->Release(), 0u);
}

TEST_F(EnumeratorTest, AClonesCursorStartsWhereTheOriginalsWasAndMovesOnItsOwn)
{
    IEnumExplorerCommand* enumerator = makeEnumerator();
    ASSERT_NE(enumerator, nullptr);
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    IEnumExplorerCommand* clone = nullptr;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, enumerator);
    HRESULT result = E_FAIL;
    EXPECT_EQ(next(clone, 1, result), L"b");
    EXPECT_EQ(next(enumerator, 3, result), L"bc");
    // The clone holds its own references: it works on after the original is gone.
    EXPECT_EQ(enumerator->Release(), 0u);
    EXPECT_EQ(next(clone, 3, result), L"c");
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(next(clone, 3, result), L"abc");
    EXPECT_EQ(clone->Release(), 0u);
}

} // namespace
} // namespace kestrunetest
