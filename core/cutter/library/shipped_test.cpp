// The cutter descriptions and packs shipped in the data home.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/cutter/library/library.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::cutter::library {
namespace {

namespace fs = std::filesystem;
// The source tree itself serves as the data home, so the tests read the descriptions as they are
// kept there, with no install step.
const fs::path kSource = VASK_SOURCE_DIR;

// Loads with no user folder, so each entry must come from a shipped file and equal that file
// loaded directly.
TEST(ShippedCutters, AllLoadAndCoverEveryDialectTransportAndMarkSystem) {
  const Library lib = Library::load(kSource, std::nullopt);
  for (const auto& [path, message] : lib.problems) ADD_FAILURE() << path << ": " << message;
  // A lower bound, so adding a cutter doesn't break the test.
  EXPECT_GE(lib.cutters.size(), 7u);

  std::set<dialect::DialectKind> dialects;
  std::set<transport::TransportKind> transports;
  std::set<registration::MarkSystem> systems;
  for (const auto& [id, entry] : lib.cutters) {
    EXPECT_EQ(entry.source, (Source{Source::Shipped{kSource / "cutters" / (id + ".toml")}}));
    EXPECT_NO_THROW(entry.config.caps.validate()) << id;
    EXPECT_EQ(entry.config, config::CutterConfig::load(kSource / "cutters" / (id + ".toml"))) << id;
    dialects.insert(entry.config.caps.dialect.kind);
    transports.insert(entry.config.transport.kind());
    systems.insert(entry.config.caps.registration.system());
    // Every shipped cutter names its open items with tags the wizard knows how to show.
    for (const auto& tag : pending_cutter_tags(vask_base::read_file(kSource / "cutters" / (id + ".toml"))))
      EXPECT_TRUE(tag.size() >= 2 && tag[0] == 'C') << id << " " << tag;
  }
  using D = dialect::DialectKind;
  using T = transport::TransportKind;
  using M = registration::MarkSystem;
  // Whole sets are compared: dropping the only cutter of a kind fails, and so does shipping one of
  // a kind not listed here.
  EXPECT_EQ(dialects, (std::set<D>{D::Hpgl, D::Gpgl, D::Dmpl, D::CammGl}));
  EXPECT_EQ(transports, (std::set<T>{T::FileOut, T::Share, T::RawTcp, T::Serial, T::OsQueue, T::Simulator}));
  EXPECT_EQ(systems,
            (std::set<M>{M::None, M::CornerSquares, M::PointsQr, M::GraphtecArms, M::SummaOposX, M::RolandCrop}));

  // An exact map: a new pack or a version change must be entered here too.
  EXPECT_EQ(lib.pack_versions(),
            (std::map<std::string, std::string>{{"practice-sim", "1.0.0"}, {"velo-qr-60", "1.0.0"}}));
  const auto packs = list_cutter_packs_in(kSource);
  // Stops the test here on a wrong count, before the elements are indexed.
  ASSERT_EQ(packs.size(), 2u);
  // By id "practice-sim" would come first, so this order shows that the example flag outranks the
  // name.
  EXPECT_EQ(packs[0].id, "velo-qr-60");  // the example pack lists last
  EXPECT_TRUE(packs[1].example);
}

TEST(ShippedCutters, TheQrCutterAsDescribed) {
  const config::CutterConfig c = load_cutter_in("velo-qr-60", kSource, std::nullopt);
  EXPECT_EQ(c.caps.name, "Velo QR 60");
  EXPECT_EQ(c.caps.bed, (caps::Bed{600.0, std::nullopt}));
  EXPECT_EQ(c.caps.reading.kind, caps::MarkReading::Kind::DeviceOnLoad);
  const auto* share = c.transport.get<transport::TransportSpec::Share>();
  // The lookup gives null when the transport is of another kind; the assertion ends the test
  // before the pointer is used.
  ASSERT_NE(share, nullptr);
  EXPECT_TRUE(share->write_on_rip);
  // The placeholder is compared literally: loading leaves it unexpanded.
  EXPECT_EQ(share->name, "{code}.plt");
  EXPECT_EQ(c.motion, (sim::Motion{400, 800, 3000, 0.05, 0.05}));
  EXPECT_EQ(c.caps.mark_ink.for_kind("dtf").channel, registration::MarkChannel::WhiteUnderBlack);
  EXPECT_EQ(c.caps.passes.size(), 3u);
  // Tags are taken from the file's text, not from the loaded config. The set is exact, so adding
  // or settling an open item in the description means changing it here.
  EXPECT_EQ(pending_cutter_tags(vask_base::read_file(kSource / "cutters" / "velo-qr-60.toml")),
            (std::set<std::string>{"C2", "C3", "C5", "C6"}));
}

}  // namespace
}  // namespace corvel_core::cutter::library
