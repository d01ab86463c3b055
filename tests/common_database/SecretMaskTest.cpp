// Which names count as secrets in log lines.
#include <gtest/gtest.h>

#include "CommonPart/database/SecretMask.h"

TEST(SecretMask, NamesOfSecretsAreMaskedOtherNamesShown)
{
    const std::pair<const char*, bool> cases[] = {
        {"token", true},         {"accessToken", true},  {"refresh_token", true}, {"userPassword", true},
        {"clientSecret", true},  {"key", true},          {"Key", true},           {"auth-key", true},
        {"api_key", true},       {"API_KEY", true},      {"apiKey", true},        {"downloadKey", true},
        {"aes2Key", true},       {"signatureSalt", true},
        {"hotkey", false},       {"keyboard", false},    {"keyboardLayout", false}, {"monkey", false},
        {"keys", false},         {"turnkeyMode", false}, {"cachePath", false},    {"userId", false},
        {"", false},             {"KEYBOARD", false},    {"salt", false},
    };
    for (const auto& [name, secret] : cases) {
        EXPECT_EQ(qm::db::isSecretKey(name), secret) << name;
        EXPECT_EQ(qm::db::loggableValue(name, "v"), secret ? "***" : "v") << name;
    }
}
