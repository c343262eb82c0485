// The updater against a real static file server, as it meets the CDN in production.
#include <gtest/gtest.h>

#include "nginx_server.h"
#include "pack_env.h"

using namespace packtest;
using tooltest::readFile;
using tooltest::writeFile;

TEST(ZipUpdaterNginx, FreshAndResumedUpdatesEndByteIdentical) {
  if (!NginxServer::available()) GTEST_SKIP() << "nginx is not installed at /usr/sbin/nginx";
  const Files files = {
      {"config/en/init_string", "<strings lang=\"en\"/>"},
      {"a/b/c.txt", "deep"},
      {"big/atlas.ab", pattern(700000, 3)},
  };
  for (int held : {0, 12345}) {
    SCOPED_TRACE(held);
    // A new environment for each pass keeps the fresh update's files from helping the resumed one.
    PackEnv env;
    std::string pack = env.publish(7, files);
    NginxServer nginx;
    std::string error;
    ASSERT_TRUE(nginx.start(env.cdn.string(), error)) << error;
    if (held) writeFile(env.tempPack(7), pack.substr(0, size_t(held)));
    // Version 3 is older than the published 7, so the check has an update to offer.
    writeFile(env.localRoot() / "zipversion.dis", "3|0|0");

    UpdaterProbe p(env);
    p.prepare({nginx.baseUrl() + "/res"});
    EXPECT_EQ(p.check(), "check:true");
    // Only the missing bytes count: with 12345 held, the total is the pack's size less 12345.
    // UpdatedSize must reach the same figure at the end.
    EXPECT_EQ(p.updater->UpdateTotalSize(), int64_t(pack.size()) - held);
    p.updater->StartUpdate();
    EXPECT_EQ(p.next(), "end");
    EXPECT_EQ(tree(env.localRoot(), {"zipversion.dis", "TempZabFile"}), files);
    EXPECT_EQ(readFile(env.localRoot() / "zipversion.dis"), "7|0|0");
    EXPECT_EQ(p.updater->UpdatedSize(), int64_t(pack.size()) - held);
  }
}

TEST(ZipUpdaterNginx, MissingListAndPackAreFailuresOfTheRoot) {
  if (!NginxServer::available()) GTEST_SKIP() << "nginx is not installed at /usr/sbin/nginx";
  PackEnv env;
  env.publish(7, {{"x.txt", "x"}});
  // publish() also wrote the version list, so removing the pack leaves a root that passes the
  // check and then fails the download.
  fs::remove(env.cdn / "res/zip7.zab");
  NginxServer nginx;
  std::string error;
  ASSERT_TRUE(nginx.start(env.cdn.string(), error)) << error;
  UpdaterProbe p(env);
  p.prepare({nginx.baseUrl() + "/nothing", nginx.baseUrl() + "/res"});
  // The first root has no list, so the check reports the HTTP status itself. update() then checks
  // again, this time against the second root, and gets as far as the download.
  EXPECT_EQ(p.check(), "conn:404");
  EXPECT_EQ(p.update(), "update:2013");  // the list is there, the pack is not
}
