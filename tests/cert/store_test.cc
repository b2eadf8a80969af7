// Store operations: classification, installing issued chains with and
// without pending keys, searching, chain collection, import and export.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "base/result_codes.h"
#include "base/settings.h"
#include "cert/cert_request.h"
#include "cert/cert_stores.h"
#include "cert/pfx_file.h"
#include "cert/pfx_import.h"
#include "cert/pfx_with_dialogs.h"
#include "cert/signing.h"
#include "cert/test_pki.h"
#include "cert_test_env.h"
#include "platform/cert_store.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "support/test_env.h"
#include "ui/scripted_ui.h"

namespace quil {
namespace {

namespace fs = std::filesystem;
using testing::Constraints;
using testing::SharedCa;

struct StoreEnv {
  StoreEnv() {
    testing::PrepareCertTests();
    testing::UseLocalSettingsOnly();
  }
  ~StoreEnv() { ResetSettingsForTesting(); }
  testing::ScopedTestHome home;
  ui::ScopedScriptedUi ui;
};

size_t CountIn(const char* store) {
  auto s = openUserStore(store);
  return s ? s->Certificates().size() : 0;
}

TEST(ClassifyCertificate, Kinds) {
  testing::PrepareCertTests();
  testing::TestKey key = testing::NewTestKey(1024);
  auto self_signed = [&](Constraints c) {
    return testing::IssueCert({{{"CN", "Self"}}, "05", c}, key.key, {}, key.key);
  };
  struct Case {
    const char* name;
    std::string der;
    const char* want;
  } kCases[] = {
      {"no extension", SharedCa().Issue(key.key, "U", "01", Constraints::kNone), "EE"},
      {"end entity", SharedCa().Issue(key.key, "U", "02", Constraints::kEndEntity), "EE"},
      {"authority under a root", SharedCa().intermediate, "CA"},
      {"self-signed authority", SharedCa().root, "ROOT"},
      {"self-signed end entity", self_signed(Constraints::kEndEntity), "EE"},
      {"old extension authority", SharedCa().Issue(key.key, "U", "03", Constraints::kOldAuthority), "CA"},
      {"old extension self-signed authority", self_signed(Constraints::kOldAuthority), "ROOT"},
      {"old extension end entity", SharedCa().Issue(key.key, "U", "04", Constraints::kOldEndEntity), "EE"},
      {"not a certificate", "junk", "EE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyCertificate(c.der), c.want);
  }
}

TEST(InstallIssuedChain, BindsThePendingKeyAndSignsWithIt) {
  StoreEnv env;
  RequestResult req = makeContainerAndRequest("A123456789-01", 2048);
  ASSERT_EQ(req.code, 0);
  testing::TestKey pub = testing::RequestPublicKey(req.request);
  std::string user = SharedCa().Issue(pub.key, "A123456789-01", "00AB");
  std::string bundle = testing::Base64(testing::Pkcs7Bundle({SharedCa().root, SharedCa().intermediate, user}));
  ASSERT_EQ(installIssuedChain(bundle), 0);
  EXPECT_EQ(CountIn("CA"), 1u);
  EXPECT_EQ(CountIn("ROOT"), 1u);
  auto my = openUserStore("MY")->Certificates();
  ASSERT_EQ(my.size(), 1u);
  ASSERT_TRUE(my[0].key_prov);
  EXPECT_EQ(my[0].key_prov->provider, "Microsoft Enhanced Cryptographic Provider v1.0");
  EXPECT_EQ(my[0].key_context_spec, 1u);
  EXPECT_EQ(my[0].friendly_name, "A123456789-01");
  // The pending key record stays.
  EXPECT_TRUE(platform::CurrentUserHive().EnumKey(kPendingKeyRoot, 0));

  // Installing again changes nothing (equal certificates are not replaced).
  ASSERT_EQ(installIssuedChain(bundle), 0);
  EXPECT_EQ(CountIn("MY"), 1u);

  SignResult signature = signPkcs7WithStore("text", testing::kIssuerText, "AB");
  ASSERT_EQ(signature.code, 0);
  EXPECT_EQ(signPkcs7WithStore("text", testing::kIssuerText, "AC").code, kFindCertNoMatch);
}

TEST(InstallIssuedChain, WithoutPendingKeyInstallsWithoutKey) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey();
  std::string user = SharedCa().Issue(key.key, "A1", "0D");
  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({user}))), 0);
  auto my = openUserStore("MY")->Certificates();
  ASSERT_EQ(my.size(), 1u);
  EXPECT_FALSE(my[0].key_prov);
  EXPECT_EQ(my[0].key_context_spec, 0u);
  EXPECT_EQ(signPkcs7WithStore("text", testing::kIssuerText, "D").code, kSignStoreNoKey);
}

TEST(InstallIssuedChain, BadInputChangesNothing) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string user = SharedCa().Issue(key.key, "A1", "0E");
  struct Case {
    const char* name;
    std::string text;
    int want;
  } kCases[] = {
      {"empty", "", kInstallChainBase64Failed},
      {"not base64", "@@@@", kInstallChainBase64Failed},
      {"a bare certificate, not PKCS#7", testing::Base64(user), kInstallChainCountFailed},
      {"random bytes", testing::Base64("not a message at all"), kInstallChainCountFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(installIssuedChain(c.text), c.want);
    EXPECT_EQ(CountIn("MY") + CountIn("CA") + CountIn("ROOT"), 0u);
  }
}

TEST(StoreSearch, FindsByIssuerAndSerialAndReadsTheRecord) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string user = SharedCa().Issue(key.key, "A123456789-01", "009F01", Constraints::kEndEntity,
                                      {{"O", "Exmpl, Inc."}});
  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({user}))), 0);
  auto my = openUserStore("MY");
  EXPECT_EQ(findCertificate(my.get(), "CN = Exmpl User CA ,OU=Sec,  O = Exmpl, C=TW", "9F01").code, 0);
  EXPECT_EQ(findCertificate(my.get(), testing::kIssuerText, "9F02").code, kFindCertNoMatch);
  EXPECT_EQ(findCertificate(nullptr, testing::kIssuerText, "9F01").code, kFindCertNoStore);

  CertInfo context = certInfoFromContext(user);
  EXPECT_EQ(context["subject"], "CN=A123456789-01, O=\"Exmpl, Inc.\"");
  EXPECT_EQ(context["issuer"], "CN=Exmpl User CA, OU=Sec, O=Exmpl, C=TW");
  EXPECT_EQ(context["issuer_ou"], "Sec");
  EXPECT_EQ(context["o"], "Exmpl, Inc.");

  CertInfoResult r = certInfoFromMyStore("9F01", "CN=Exmpl User CA, OU=Sec, O=Exmpl, C=TW");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.info["cn"], "A123456789-01");
  EXPECT_EQ(r.info["certUserId"], "A123456789");
  EXPECT_EQ(r.info["serial"], "9F01");
  EXPECT_EQ(r.info["notBefore"], "20250101080000");
  EXPECT_EQ(r.info["ou"], "Sec");
  EXPECT_EQ(r.info["o"], "Exmpl");
  EXPECT_EQ(r.info.count("subject"), 0u);
  EXPECT_EQ(certInfoFromMyStore("9F02", testing::kIssuerText).code, kMyStoreNoMatch);
}

// An issuer as real authorities encode it: country first, a comma in the
// organisation, a locality and a state. Both text forms, and the store
// search and the file check with the issuer text the proxy reports.
TEST(RealWorldNames, TextFormsStoreSearchAndFileCheck) {
  StoreEnv env;
  testing::TestKey ca_key = testing::NewTestKey(1024);
  testing::TestKey user_key = testing::NewTestKey(1024);
  const testing::NameParts issuer = {{"C", "TW"},          {"ST", "Taiwan"}, {"L", "Taipei City"},
                                     {"O", "Exmpl, Inc."}, {"OU", "Sec"},    {"CN", "Exmpl Real CA"}};
  testing::CertTemplate tmpl{{{"C", "TW"}, {"O", "Exmpl, Inc."}, {"CN", "A123456789-01"}}, "009F03"};
  const std::string user = testing::IssueCert(tmpl, user_key.key, issuer, ca_key.key);
  const std::string proxy_issuer = "CN=Exmpl Real CA, OU=Sec, O=Exmpl, Inc., L=Taipei City, S=Taiwan, C=TW";

  const std::string pfx = env.home.path() + "/real.p12";
  ASSERT_EQ(makePfxFile(testing::Base64(user), testing::KeyPem(user_key.key), pfx, "pw"), kOk);
  CertInfoResult file = certInfoFromPkcs12(testing::ReadFileForTest(pfx), "pw");
  ASSERT_EQ(file.code, kOk);
  EXPECT_EQ(file.info["issuer"], proxy_issuer) << "fixed order, no escaping";
  EXPECT_EQ(file.info["subject"], "CN=A123456789-01, O=Exmpl\\, Inc., C=TW") << "commas escaped";
  EXPECT_EQ(file.info["o"], "Exmpl, Inc.");

  CertInfo context = certInfoFromContext(user);
  EXPECT_EQ(context["issuer"], "C=TW, S=Taiwan, L=Taipei City, O=\"Exmpl, Inc.\", OU=Sec, CN=Exmpl Real CA");
  EXPECT_EQ(context["issuer_cn"], "Exmpl Real CA");
  EXPECT_EQ(context["issuer_ou"], "Sec");
  EXPECT_EQ(context["issuer_o"], "Exmpl, Inc.");
  EXPECT_EQ(context["issuer_c"], "TW");

  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({user}))), kOk);
  auto my = openUserStore("MY");
  EXPECT_EQ(findCertificate(my.get(), proxy_issuer, "9F03").code, kOk);
  EXPECT_EQ(findCertificate(my.get(), "CN=Exmpl Real CA, O=Other, Inc., C=TW", "9F03").code, kFindCertNoMatch);
  CertInfoResult stored = certInfoFromMyStore("9F03", proxy_issuer);
  ASSERT_EQ(stored.code, kOk);
  EXPECT_EQ(stored.info["o"], "Exmpl, Inc.");
  EXPECT_EQ(stored.info["ou"], "Sec");

  EXPECT_EQ(loadPfxSilent(pfx, "pw", proxy_issuer, "9F03").code, kOk);
  EXPECT_EQ(loadPfxSilent(pfx, "pw", "CN=Exmpl Real CA, O=Other, Inc., C=TW", "9F03").code, kCertFileWrongIssuer);
}

// A crafted certificate in the store is read whole by every search.
TEST(StoreSearch, CraftedCertificatesAreReadWhole) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string items;
  for (int i = 0; i < 40; ++i) items += "a=a, ";
  testing::CertTemplate tmpl{{{"CN", std::string(30000, 'A') + "-01"}, {"O", items + "x"}}, "7F01"};
  testing::NameParts issuer = {{"CN", "Exmpl User CA"}, {"O", items + "x"}, {"C", "TW"}};
  std::string crafted = testing::IssueCert(tmpl, key.key, issuer, SharedCa().ca_key.key);
  std::string user = SharedCa().Issue(key.key, "A123456789-01", "9F01");
  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({crafted}))), 0);
  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({user}))), 0);
  auto my = openUserStore("MY");
  EXPECT_EQ(findCertificate(my.get(), testing::kIssuerText, "9F01").code, 0);
  EXPECT_EQ(findCertificate(my.get(), testing::kIssuerText, "7F01").code, kFindCertNoMatch);
  CertInfoResult r = certInfoFromMyStore("7F01", "CN=Exmpl User CA, O=" + items + "x, C=TW");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.info["serial"], "7F01");
}

TEST(CollectCertWithChain, GathersCertificateAndIssuers) {
  StoreEnv env;
  RequestResult req = makeContainerAndRequest("A2", 2048);
  ASSERT_EQ(req.code, 0);
  testing::TestKey pub = testing::RequestPublicKey(req.request);
  std::string user = SharedCa().Issue(pub.key, "A2", "0F");
  // An impostor with the intermediate's name but another key must not be
  // taken into the chain.
  testing::TestKey impostor_key = testing::NewTestKey(1024);
  std::string impostor = testing::IssueCert({testing::IssuerName(), "77", Constraints::kAuthority},
                                            impostor_key.key, testing::RootName(), impostor_key.key);
  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({impostor}))), 0);
  ASSERT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({SharedCa().root, SharedCa().intermediate, user}))), 0);

  EXPECT_EQ(collectCertWithChain(testing::kIssuerText, "FF").code, kMyStoreNoMatch);
  CollectResult r = collectCertWithChain(testing::kIssuerText, "F");
  ASSERT_EQ(r.code, 0);
  auto certs = r.store->Certificates();
  ASSERT_EQ(certs.size(), 3u);
  EXPECT_EQ(certs[0].der, user);
  EXPECT_TRUE(certs[0].key_prov);
  EXPECT_EQ(certs[1].der, SharedCa().intermediate);
  EXPECT_EQ(certs[2].der, SharedCa().root);
}

TEST(ImportExport, RoundTripKeepsTheKeyUsableForSigning) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey();
  std::string user = SharedCa().Issue(key.key, "A3", "3A");
  std::string bundle = testing::Base64(testing::Pkcs7Bundle({SharedCa().root, SharedCa().intermediate, user}));
  std::string pfx = env.home.path() + "/in.p12";
  ASSERT_EQ(makePfxFile(bundle, testing::KeyPem(key.key), pfx, "pw"), 0);

  ASSERT_EQ(importPfxIntoStores(pfx, "pw"), 0);
  EXPECT_EQ(CountIn("MY"), 1u);
  EXPECT_EQ(CountIn("CA"), 1u);
  EXPECT_EQ(CountIn("ROOT"), 1u);
  auto my = openUserStore("MY")->Certificates();
  ASSERT_TRUE(my[0].key_prov);
  EXPECT_EQ(my[0].friendly_name, "A3");
  ASSERT_EQ(signPkcs7WithStore("hello", testing::kIssuerText, "3A").code, 0);

  CollectResult collected = collectCertWithChain(testing::kIssuerText, "3A");
  ASSERT_EQ(collected.code, 0);
  std::string out = env.home.path() + "/backup/out.p12";
  env.ui->dialog_answers.push_back(ui::DialogValues{{"path", out}, {"password", "new"}, {"confirm", "new"}});
  PfxChoiceResult exported = exportStoreToPfx(*collected.store, "");
  ASSERT_EQ(exported.code, 0);
  EXPECT_EQ(getSetting("env.userPfxFilePath"), out);
  PfxLoadResult loaded = loadPfxSilent(out, "new", testing::kIssuerText, "3A");
  ASSERT_EQ(loaded.code, 0);
  Pkcs7Result signature = signPkcs7WithPfx(loaded.pkcs12, "new", "hello");
  EXPECT_EQ(signature.code, 0);
  std::string info;
  ASSERT_EQ(testing::RunCommand("openssl pkcs12 -info -legacy -nodes -passin pass:new -in " + out, &info), 0);
  EXPECT_NE(info.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
}

TEST(ImportPfxIntoStores, Codes) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string pfx = env.home.path() + "/in.p12";
  ASSERT_EQ(makePfxFile(testing::Base64(SharedCa().Issue(key.key, "A4", "4A")), testing::KeyPem(key.key), pfx, "pw"), 0);
  // A wrong password lets the customer choose; cancelling gives 53401.
  EXPECT_EQ(importPfxIntoStores(pfx, "bad"), kCancelled);
  ASSERT_EQ(env.ui->dialogs.size(), 1u);
  EXPECT_EQ(env.ui->dialogs[0].dialog, "CQUILLoadPfxDlg");
  // The stores cannot be opened when the data folder is a file.
  fs::remove_all(env.home.path() + "/.local/share");
  testing::WriteFileForTest(env.home.path() + "/.local/share", "x");
  EXPECT_EQ(importPfxIntoStores(pfx, "pw"), kImportMyStoreFailed);
}

TEST(ImportPfxIntoStores, AStoreThatCannotBeWrittenFailsTheImport) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string pfx = env.home.path() + "/in.p12";
  ASSERT_EQ(makePfxFile(testing::Base64(SharedCa().Issue(key.key, "A7", "7A")), testing::KeyPem(key.key), pfx, "pw"), 0);
  ASSERT_TRUE(openUserStore("MY"));  // creates the database
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((platform::DataFolder() + "/certstore.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TRIGGER full BEFORE INSERT ON certs BEGIN SELECT RAISE(ABORT, 'full'); END",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(importPfxIntoStores(pfx, "pw"), kImportMyStoreFailed);
  EXPECT_EQ(CountIn("MY"), 0u);
}

TEST(InstallIssuedChain, AStoreThatCannotBeWrittenIsAFailure) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string user = SharedCa().Issue(key.key, "A8", "8A");
  ASSERT_TRUE(openUserStore("MY"));  // creates the database
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((platform::DataFolder() + "/certstore.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TRIGGER full BEFORE INSERT ON certs BEGIN SELECT RAISE(ABORT, 'full'); END",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(installIssuedChain(testing::Base64(testing::Pkcs7Bundle({SharedCa().root, SharedCa().intermediate, user}))),
            kInstallChainFailed);
  EXPECT_EQ(CountIn("MY"), 0u);
}

TEST(InstallViaTempPfx, LeavesNoTemporaryFileAndKeepsTheSettings) {
  StoreEnv env;
  testing::TestKey key = testing::NewTestKey(1024);
  std::string folder = env.home.path() + "/MERO";
  testing::WriteFileForTest(folder + "/20250101000000000.p8", testing::KeyPem(key.key));
  setSetting("env.userPrivateKeyFolder", folder);
  setSetting("env.userPfxFilePath", "/customer/own.p12");
  setSetting("env.userPfxFilePwd", "secret");
  std::string cert = testing::Base64(SharedCa().Issue(key.key, "A5", "5A"));
  ASSERT_EQ(installViaTempPfx(cert), 0);
  EXPECT_EQ(CountIn("MY"), 1u);
  EXPECT_TRUE(fs::is_empty(env.home.path() + "/tmp"));
  EXPECT_EQ(getSetting("env.userPfxFilePath"), "/customer/own.p12");
  EXPECT_EQ(getSetting("env.userPfxFilePwd"), "secret");
  // No key fits: the code of makePfxFromKeyFolder, and still nothing left.
  testing::TestKey other = testing::NewTestKey(1024);
  EXPECT_EQ(installViaTempPfx(testing::Base64(SharedCa().Issue(other.key, "A6", "6A"))), 1);
  EXPECT_TRUE(fs::is_empty(env.home.path() + "/tmp"));
}

}  // namespace
}  // namespace quil
