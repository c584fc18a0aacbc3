/*
 * Runs deliver_on_rip against real temporary folders, one acting as the cutter's share, and checks
 * the returned state, the reason and the caller's list of written files. The first test goes
 * through transports whose delivery works or isn't tried; the second makes the share fail in two
 * ways. Both use the same one-page cut, whose code gives the share file its name.
 */
#include "core/jobs/deliver.hpp"

#include <gtest/gtest.h>

#include "core/jobs/testing.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::jobs {
namespace {

namespace fs = std::filesystem;
namespace tr = cutter::transport;
using vask_product::internal::read_file;
using vask_product::internal::TempDir;

tr::EncodedCut one_page() {
  tr::EncodedCut cut;
  cut.extension = "plt";
  cut.files.push_back({{'I', 'N', ';'}, "abcdefgh", 0, {}});
  return cut;
}

TEST(DeliverOnRip, StateByTransport) {
  TempDir dir;
  fs::create_directory(dir / "share");
  const cutter::caps::CutterCaps caps;
  const std::string already = (dir / "a.plt").string();
  // `written` is the expected length of the list after the call, counting the entry already in it:
  // 2 means one share file was added, 1 that nothing was.
  struct Case {
    tr::TransportSpec spec;
    CutStatus state;
    size_t written;
  };
  tr::TransportSpec::Share on;
  on.path = (dir / "share").string();
  on.write_on_rip = true;
  tr::TransportSpec::Share off = on;
  off.write_on_rip = false;
  const Case cases[] = {
      {tr::TransportSpec::File{}, CutStatus::Written, 1},
      {on, CutStatus::Written, 2},
      {off, CutStatus::Planned, 1},
      {tr::TransportSpec::TcpRaw{"127.0.0.1", 9}, CutStatus::Planned, 1},
      {tr::TransportSpec::Serial{}, CutStatus::Planned, 1},
      {tr::TransportSpec::OsQueue{"q"}, CutStatus::Planned, 1},
      {tr::TransportSpec::Simulator{}, CutStatus::Planned, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> written{already};
    const Delivery d = deliver_on_rip(c.spec, caps, one_page(), dir.path(), "a", written);
    EXPECT_EQ(d.state, c.state) << tr::debug_text(c.spec);
    EXPECT_EQ(d.error, std::nullopt);
    ASSERT_EQ(written.size(), c.written) << tr::debug_text(c.spec);
    EXPECT_EQ(written[0], already);
  }
  // The share copy is named by the page's code and was written whole.
  EXPECT_EQ(read_file(dir / "share/abcdefgh.plt"), "IN;");
  // The same file name goes to the share a second time; starting from an empty list shows that
  // just the share's path is added.
  std::vector<std::string> written;
  deliver_on_rip(on, caps, one_page(), dir.path(), "a", written);
  EXPECT_EQ(written, std::vector<std::string>{(dir / "share/abcdefgh.plt").string()});
}

TEST(DeliverOnRip, AFailedShareIsReportedAndLogged) {
  TempDir dir;
  testing::LogCapture log;
  tr::TransportSpec::Share gone;
  gone.path = (dir / "no-such-share").string();
  gone.write_on_rip = true;
  std::vector<std::string> written{"x"};
  const Delivery d = deliver_on_rip(gone, cutter::caps::CutterCaps{}, one_page(), dir.path(), "a", written);
  EXPECT_EQ(d.state, CutStatus::Failed);
  ASSERT_TRUE(d.error);
  // rfind with position 0 tests for a prefix; the size check after it proves that a reason
  // follows.
  EXPECT_EQ(d.error->rfind("The cut file couldn't go to the cutter's share: ", 0), 0u) << *d.error;
  EXPECT_GT(d.error->size(), std::string("The cut file couldn't go to the cutter's share: ").size());
  EXPECT_EQ(written, std::vector<std::string>{"x"});
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, LogLevel::Warn);
  EXPECT_EQ(events[0].message, *d.error);

  // The transport's error comes with all its causes.
  tr::TransportSpec::Share blocked = gone;
  // This share exists, because create_directories makes it along with a folder under the very part
  // name the transport writes to, so opening that file fails with error 21.
  blocked.path = (dir / "share").string();
  fs::create_directories(dir / "share/abcdefgh.plt.part");
  const Delivery b = deliver_on_rip(blocked, cutter::caps::CutterCaps{}, one_page(), dir.path(), "a", written);
  EXPECT_EQ(b.state, CutStatus::Failed);
  EXPECT_EQ(b.error, "The cut file couldn't go to the cutter's share: writing " +
                         (dir / "share/abcdefgh.plt.part").string() + ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace corvel_core::jobs
