/*
 * Runs TRegKey and TRegValue against a registry file in the temporary folder, named through the
 * QUILLAN_REGISTRY variable that SetUp sets after closing any store already open; TearDown closes
 * the store again. The tests check that a key reads its subkey and value counts once and keeps
 * them, that NoCreate opens only keys that exist, that values convert between DWORD, string and
 * raw bytes, that DeleteKey removes a named subtree but refuses an empty name, and that a moved
 * key hands its handle over.
 */
#include "platform/owl/regkey.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win32;
using owl::TRegKey;
using owl::TRegValue;

namespace {

class RegKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is closed before the path changes, so the next key open starts from the file
        // named below.
        RegistryClose();
        setenv("QUILLAN_REGISTRY", testenv::TempPath("registry.db").c_str(), 1);
    }
    void TearDown() override { RegistryClose(); }
};

TEST_F(RegKeyTest, KeyCountsAreTakenAtTheFirstAskAndKept) {
    TRegKey jobs(HKEY_CLASSES_ROOT, "App\\Jobs");
    ASSERT_TRUE(jobs.IsOpen());
    EXPECT_EQ(jobs.GetSubkeyCount(), 0u);
    // Each temporary creates its subkey under jobs, since the default open creates missing keys,
    // and closes it again at once.
    TRegKey(jobs, "1A2B");
    TRegKey(jobs, "40");
    jobs.SetValue("Count", DWORD{2});
    // Still the counts of the first ask.
    EXPECT_EQ(jobs.GetSubkeyCount(), 0u);

    // A second key, opened with other letter case, takes the counts afresh and finds the two
    // subkeys and one value; key names match without regard to case.
    TRegKey again(HKEY_CLASSES_ROOT, "app\\jobs");
    EXPECT_EQ(again.GetSubkeyCount(), 2u);
    EXPECT_EQ(again.GetValueCount(), 1u);
    std::string name;
    // Index 1 is "40"; index 2, one past the last subkey, reports ERROR_NO_MORE_ITEMS.
    ASSERT_EQ(again.EnumKey(1, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "40");
    EXPECT_EQ(again.EnumKey(2, name), ERROR_NO_MORE_ITEMS);
    DWORD type = 0;
    ASSERT_EQ(again.EnumValue(0, name, &type), ERROR_SUCCESS);
    EXPECT_EQ(name, "Count");
    EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegKeyTest, NoCreateOpensOnlyExistingKeys) {
    TRegKey missing(HKEY_CLASSES_ROOT, "Nowhere", KEY_ALL_ACCESS, TRegKey::NoCreate);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetStatus(), ERROR_FILE_NOT_FOUND);
    // A key that failed to open refuses writes as well.
    EXPECT_NE(missing.SetValue("x", DWORD{1}), ERROR_SUCCESS);
}

TEST_F(RegKeyTest, ValuesRoundTripInEveryType) {
    TRegKey key(TRegKey::GetClassesRoot(), "Software\\Merrowind\\Quillan.Application");
    ASSERT_EQ(key.SetValue("Number", DWORD{0xFFFFFFFF}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Text", std::string("abc")), ERROR_SUCCESS);
    const BYTE bytes[] = {1, 0, 2, 0, 3};
    ASSERT_EQ(key.SetValue("Bytes", REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);

    // Value names match without case too, so "number" finds "Number".
    TRegValue number(key, "number");
    EXPECT_EQ(static_cast<DWORD>(number), 0xFFFFFFFFu);
    EXPECT_EQ(number.GetDataType(), REG_DWORD);
    TRegValue text(key, "Text");
    EXPECT_EQ(static_cast<std::string>(text), "abc");
    // The size of "abc" is 3: no terminating zero is stored or counted.
    EXPECT_EQ(text.GetDataSize(), 3u);
    TRegValue blob(key, "Bytes");
    EXPECT_EQ(blob.GetData(), std::vector<BYTE>(bytes, bytes + sizeof bytes));
    // Text stops at the first zero byte; a number takes the first 4 bytes.
    EXPECT_EQ(static_cast<std::string>(blob), "\x01");
    // The bytes 01 00 02 00 read little-endian give 0x00020001.
    EXPECT_EQ(static_cast<DWORD>(blob), 0x00020001u);

    // Short data reads zero-filled.
    const BYTE two[] = {0x34, 0x12};
    ASSERT_EQ(key.SetValue("Short", REG_BINARY, two, 2), ERROR_SUCCESS);
    // The bytes 34 12 read little-endian give 0x1234, with the two missing high bytes taken as
    // zero.
    EXPECT_EQ(static_cast<DWORD>(TRegValue(key, "Short")), 0x1234u);

    // A large value is read whole.
    std::string big(10000, 'q');
    TRegValue large(key, "Large");
    // Assigning a string to a TRegValue writes it under that name.
    large = big;
    EXPECT_EQ(static_cast<std::string>(large), big);

    EXPECT_TRUE(text.Exists());
    ASSERT_EQ(text.Delete(), ERROR_SUCCESS);
    EXPECT_FALSE(text.Exists());
    // A deleted value reports a size of 0.
    EXPECT_EQ(text.GetDataSize(), 0u);
}

TEST_F(RegKeyTest, DeleteKeyRemovesTheSubtreeButNeverTheKeyItself) {
    TRegKey app(HKEY_CLASSES_ROOT, "App");
    {
        TRegKey icon(app, "DefaultIcon\\Deep");
        icon.SetValue("", std::string("x,1"));
    }
    // An empty name would mean the key itself, so it is refused.
    EXPECT_EQ(app.DeleteKey(""), ERROR_INVALID_PARAMETER);
    // The name matches without case and takes the child "Deep" along with "DefaultIcon".
    EXPECT_EQ(app.DeleteKey("DEFAULTICON"), ERROR_SUCCESS);
    TRegKey check(HKEY_CLASSES_ROOT, "App");
    EXPECT_EQ(check.GetSubkeyCount(), 0u);
}

TEST_F(RegKeyTest, MovedKeyOwnsTheHandleOnce) {
    TRegKey a(HKEY_CLASSES_ROOT, "Moved");
    // Converting to HKEY gives the raw handle; after the move only b holds it and a holds 0.
    HKEY handle = a;
    TRegKey b(std::move(a));
    EXPECT_EQ(b.GetHandle(), handle);
    EXPECT_EQ(a.GetHandle(), HKEY{0});
    EXPECT_EQ(b.SetValue("v", DWORD{1}), ERROR_SUCCESS);
}

}  // namespace
