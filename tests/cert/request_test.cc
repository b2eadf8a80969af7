// Key pairs and requests, checked by the openssl command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "base/result_codes.h"
#include "cert/cert_request.h"
#include "cert/cert_stores.h"
#include "cert/public_key_blob.h"
#include "cert/test_pki.h"
#include "cert_test_env.h"
#include "platform/cert_store.h"
#include "platform/registry.h"
#include "support/test_env.h"
#include "ui/scripted_ui.h"

namespace quil {
namespace {

namespace fs = std::filesystem;

// `openssl req -verify` on the request, with its text dump.
std::string VerifiedRequestText(const std::string& dir, const std::string& request_b64) {
  std::string pem = "-----BEGIN CERTIFICATE REQUEST-----\n";
  for (size_t i = 0; i < request_b64.size(); i += 64) pem += request_b64.substr(i, 64) + "\n";
  pem += "-----END CERTIFICATE REQUEST-----\n";
  std::string file = dir + "/req.pem";
  testing::WriteFileForTest(file, pem);
  std::string out;
  EXPECT_EQ(testing::RunCommand("openssl req -verify -noout -text -in " + file, &out), 0) << out;
  return out;
}

TEST(MakeOpenSslRequest, VerifiesWithOneCnAndSha1AndNoAttributes) {
  testing::PrepareCertTests();
  testing::ScopedTestHome home;
  OpenSslRequest r = makeOpenSslRequest("A123456789-01", 2048);
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(std::regex_match(r.request, std::regex("[A-Za-z0-9+/]+=*")));
  EXPECT_NE(r.key_pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  std::string text = VerifiedRequestText(home.path(), r.request);
  EXPECT_NE(text.find("Subject: CN = A123456789-01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Signature Algorithm: sha1WithRSAEncryption"), std::string::npos);
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
  EXPECT_NE(text.find("Exponent: 65537"), std::string::npos);
  EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("Attributes:\\s+\\(none\\)"))) << text;
  // The attribute set is present and empty: "cont [ 0 ]" of length 0.
  std::string dump;
  ASSERT_EQ(testing::RunCommand("openssl req -in " + home.path() + "/req.pem -outform DER | openssl asn1parse -inform DER", &dump), 0);
  EXPECT_TRUE(std::regex_search(dump, std::regex("l= *0 cons: cont \\[ 0 \\]"))) << dump;
}

TEST(MakeOpenSslRequest, EmptyCnIsRefused) {
  EXPECT_EQ(makeOpenSslRequest("", 2048).code, kRequestNoCn);
}

TEST(MakeKeyFileAndRequest, WritesAPrivateKeyFileNamedByTime) {
  testing::PrepareCertTests();
  testing::ScopedTestHome home;
  ui::ScopedScriptedUi ui;
  std::string folder = home.path() + "/MERO/nested";  // created on demand
  RequestResult first = makeKeyFileAndRequest("A123456789-01", 2048, folder);
  RequestResult second = makeKeyFileAndRequest("A123456789-01", 2048, folder);
  ASSERT_EQ(first.code, 0);
  ASSERT_EQ(second.code, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 2u);  // never overwritten
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_match(name, std::regex("\\d{17}\\.p8")));
    struct stat st {};
    ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string pem = testing::ReadFileForTest(folder + "/" + name);
    EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  }
}

TEST(MakeKeyFileAndRequest, UnwritableFolderShowsItsMessage) {
  testing::PrepareCertTests();
  testing::ScopedTestHome home;
  ui::ScopedScriptedUi ui;
  testing::WriteFileForTest(home.path() + "/blocker", "x");  // a file where the folder should be
  RequestResult r = makeKeyFileAndRequest("A1", 2048, home.path() + "/blocker/keys");
  EXPECT_EQ(r.code, kWriteFileOpenFailed);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0], "開啟資料夾失敗, 請重新指定檔案儲存資料夾");
}

TEST(MakeContainerAndRequest, KeepsKeyInContainerAndPendingRecord) {
  testing::PrepareCertTests();
  testing::ScopedTestHome home;
  RequestResult r = makeContainerAndRequest("A123456789-01", 2048);
  ASSERT_EQ(r.code, 0);
  std::string text = VerifiedRequestText(home.path(), r.request);
  EXPECT_NE(text.find("Signature Algorithm: sha1WithRSAEncryption"), std::string::npos);
  EXPECT_NE(text.find("Subject: CN = A123456789-01\n"), std::string::npos) << text;
  std::string dump;
  ASSERT_EQ(testing::RunCommand("openssl req -in " + home.path() + "/req.pem -outform DER | openssl asn1parse -inform DER", &dump), 0);
  EXPECT_NE(dump.find("BMPSTRING"), std::string::npos) << dump;

  auto& hive = platform::CurrentUserHive();
  auto container = hive.EnumKey(kPendingKeyRoot, 0);
  ASSERT_TRUE(container);
  EXPECT_TRUE(std::regex_match(*container, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  std::string record = std::string(kPendingKeyRoot) + *container;
  EXPECT_EQ(hive.QueryValue(record, "ProviderName")->data, "Microsoft Enhanced Cryptographic Provider v1.0");
  EXPECT_EQ(hive.QueryValue(record, "ProviderType")->dword, 1u);
  EXPECT_EQ(hive.QueryValue(record, "KeySpec")->dword, 1u);
  EXPECT_TRUE(std::regex_match(hive.QueryValue(record, "DateTime")->data,
                               std::regex("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}")));
  std::string blob = hive.QueryValue(record, "PublicKey")->data;
  ASSERT_EQ(blob.size(), 8u + 12u + 256u);
  EXPECT_EQ(blob.substr(0, 12), std::string("\x06\x02\x00\x00\x00\xA4\x00\x00RSA1", 12));
  EXPECT_EQ(blob.substr(12, 8), std::string("\x00\x08\x00\x00\x01\x00\x01\x00", 8));  // 2048 bits, 65537

  // The certificate issued for the request yields the same blob, so the
  // record is found by it.
  testing::TestKey pub = testing::RequestPublicKey(r.request);
  std::string cert = testing::SharedCa().Issue(pub.key, "A123456789-01");
  EXPECT_EQ(PublicKeyBlobFromCert(cert), blob);
  PendingKey found = findPendingKey(blob);
  EXPECT_EQ(found.code, 0);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.container, *container);
  EXPECT_EQ(found.provider_type, 1u);
  EXPECT_TRUE(platform::AcquireKeyContainer(*container, platform::kEnhancedProviderName, 1));
}

TEST(FindPendingKey, NoRecordKeyIsAnError) {
  testing::ScopedTestHome home;
  EXPECT_EQ(findPendingKey("blob").code, kPendingKeyUnreadable);
  platform::CurrentUserHive().CreateKey("Software\\MERO\\QUIL\\PELISecuritiesLoginInfo");
  PendingKey none = findPendingKey("blob");
  EXPECT_EQ(none.code, 0);
  EXPECT_FALSE(none.found);
}

}  // namespace
}  // namespace quil
