/*
 * Checks how the `transport` table of a cutter description becomes a TransportSpec, and what that
 * spec then does. Texts go through a small wrapper record, so defaults, refusals and the line and
 * column in each message are checked through the real TOML and JSON readers. Other tests start
 * from specs built in code and follow them through writing and reading back, kind(), debug text
 * and open(). The last two cover the serial settings check and the Cancelled error that a stopped
 * send throws. Nothing is sent, and the tests share no mutable state, so their order doesn't
 * matter.
 */
#include "core/cutter/transport/spec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/cutter/caps.hpp"
#include "core/cutter/transport/transport.hpp"
#include "vask/base/record.hpp"

namespace {

using corvel_core::cutter::transport::TransportKind;
using corvel_core::cutter::transport::TransportSpec;
namespace serial = corvel_core::cutter::transport::serial;

// A document holding the table under `transport`, as a cutter description does.
struct Doc {
  TransportSpec transport;
};

}  // namespace

// A specialization has to be declared in a namespace enclosing the template, so the unnamed
// namespace is closed above and opened again below. It must also come before the first
// from_toml<Doc> or from_json<Doc>, which would otherwise instantiate the primary template.
template <>
struct vask_base::Record<Doc> {
  static constexpr std::string_view name = "Doc";
  // The field is required: a text without the table fails with "missing field `transport`" instead
  // of giving a default spec.
  static void fields(Fields<Doc>& f) { f.req("transport", &Doc::transport); }
};

namespace {

// A vask_base::Error isn't caught here, so a text that is wrongly refused fails the calling test
// with an exception, not with a comparison.
TransportSpec read(const std::string& toml) { return vask_base::from_toml<Doc>(toml).transport; }

// Gives the message of the refusal. A text that is accepted gives "(no error)", which matches no
// expected message, so a missing refusal shows up as an ordinary mismatch.
std::string read_error(const std::string& text, bool json = false) {
  try {
    // The duplicate key cases need JSON: TOML itself forbids a repeated key, so there the text
    // could be refused before the table's own check is reached.
    if (json) vask_base::from_json<Doc>(text);
    else vask_base::from_toml<Doc>(text);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

TEST(TransportSpec, ReadsEachKindWithItsDefaults) {
  struct Case {
    std::string toml;
    TransportSpec expected;
  };
  // The expected specs spell out their fields, which pins the defaults: a "tcp-raw" table with
  // only a host must give port 9100, and a bare "serial" port must give 9600 baud, 8 data bits, no
  // parity, 1 stop bit and no flow control. The case with `port = 515` ahead of `kind` shows that
  // the tag is found wherever it stands in the table.
  const Case cases[] = {
      {"[transport]\nkind = \"file\"\n", TransportSpec::File{}},
      // every other key of "file" and "simulator" is ignored
      {"[transport]\nkind = \"file\"\npath = \"/x\"\n", TransportSpec::File{}},
      {"[transport]\nkind = \"simulator\"\nhost = 3\n", TransportSpec::Simulator{}},
      {"[transport]\nkind = \"share\"\n", TransportSpec::Share{"", "{code}.plt", true, false}},
      {"[transport]\nkind = \"share\"\npath = \"/Volumes/qrplt\"\nname = \"{code}.cut\"\natomic = false\nwrite_on_rip = true\n",
       TransportSpec::Share{"/Volumes/qrplt", "{code}.cut", false, true}},
      {"[transport]\nkind = \"tcp-raw\"\nhost = \"10.0.0.5\"\n", TransportSpec::TcpRaw{"10.0.0.5", 9100}},
      {"[transport]\nport = 515\nkind = \"tcp-raw\"\n", TransportSpec::TcpRaw{"", 515}},
      {"[transport]\nkind = \"serial\"\nport = \"/dev/ttyUSB0\"\n",
       TransportSpec::Serial{"/dev/ttyUSB0", 9600, 8, serial::Parity::None, 1, serial::Flow::None}},
      {"[transport]\nkind = \"serial\"\nbaud = 115200\ndata_bits = 7\nparity = \"even\"\nstop_bits = 2\nflow = \"xonxoff\"\n",
       TransportSpec::Serial{"", 115200, 7, serial::Parity::Even, 2, serial::Flow::XonXoff}},
      // a value's position stands for its word
      {"[transport]\nkind = \"serial\"\nparity = 1\nflow = 2\n",
       TransportSpec::Serial{"", 9600, 8, serial::Parity::Odd, 1, serial::Flow::RtsCts}},
      {"[transport]\nkind = \"os-queue\"\nqueue = \"Vinyl_Cutter\"\n", TransportSpec::OsQueue{"Vinyl_Cutter"}},
      {"transport = { kind = \"os-queue\" }\n", TransportSpec::OsQueue{""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    EXPECT_EQ(read(c.toml), c.expected);
  }
}

TEST(TransportSpec, RefusesWhatTheTableCantHold) {
  // The kinds are listed in a fixed order that is part of the message, so adding or reordering a
  // kind changes this text.
  const std::string kinds = "expected one of `file`, `share`, `tcp-raw`, `serial`, `os-queue`, `simulator`";
  struct Case {
    std::string text;
    bool json;
    std::string expected;
  };
  // Columns count from 1 and mostly mark the last character of what was refused. `kind = "Share"`
  // is 7 characters up to the value plus 7 for the quoted word, hence column 14; an unknown key is
  // marked at its own end, so `host` gives column 4. A missing `kind` has no text of its own and
  // is placed at the end of the `[transport]` header, column 11.
  const Case cases[] = {
      {"[transport]\nkind = \"Share\"\n", false, "unknown variant `Share`, " + kinds + " at line 2 column 14"},
      {"[transport]\nkind = \"tcp\"\n", false, "unknown variant `tcp`, " + kinds + " at line 2 column 12"},
      {"[transport]\npath = \"/x\"\n", false, "missing field `kind` at line 1 column 11"},
      {"[transport]\nkind = 3\n", false, "invalid type: integer `3`, expected variant identifier at line 2 column 8"},
      {R"({"transport": {"kind": "file", "kind": "share"}})", true, "duplicate field `kind` at line 1 column 37"},
      {"[transport]\nkind = \"share\"\nhost = \"x\"\n", false,
       "unknown field `host`, expected one of `path`, `name`, `atomic`, `write_on_rip` at line 3 column 4"},
      {"[transport]\nkind = \"tcp-raw\"\npath = \"x\"\n", false, "unknown field `path`, expected `host` or `port` at line 3 column 4"},
      {"[transport]\nkind = \"os-queue\"\nname = \"x\"\n", false, "unknown field `name`, expected `queue` at line 3 column 4"},
      {"[transport]\nkind = \"serial\"\nspeed = 9600\n", false,
       "unknown field `speed`, expected one of `port`, `baud`, `data_bits`, `parity`, `stop_bits`, `flow` at line 3 column 5"},
      {R"({"transport": {"kind": "share", "path": "a", "path": "b"}})", true, "duplicate field `path` at line 1 column 51"},
      {"[transport]\nkind = \"tcp-raw\"\nport = 70000\n", false, "invalid value: integer `70000`, expected u16 at line 3 column 12"},
      {"[transport]\nkind = \"serial\"\ndata_bits = 256\n", false, "invalid value: integer `256`, expected u8 at line 3 column 15"},
      {"[transport]\nkind = \"serial\"\nbaud = \"fast\"\n", false, "invalid type: string \"fast\", expected u32 at line 3 column 13"},
      {"[transport]\nkind = \"share\"\natomic = 1\n", false, "invalid type: integer `1`, expected a boolean at line 3 column 10"},
      {"[transport]\nkind = \"serial\"\nparity = 3\n", false, "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 3 column 10"},
      {"[transport]\nkind = \"serial\"\nparity = \"Odd\"\n", false,
       "unknown variant `Odd`, expected one of `none`, `odd`, `even` at line 3 column 14"},
      {"[transport]\nkind = \"serial\"\nflow = \"xon\"\n", false,
       "unknown variant `xon`, expected one of `none`, `xonxoff`, `rtscts` at line 3 column 12"},
      // neither a word nor a position: the message names the value
      {"[transport]\nkind = \"serial\"\nparity = 1.0\n", false,
       "invalid type: floating point `1.0`, expected enum Parity at line 3 column 12"},
      {"[transport]\nkind = \"serial\"\nflow = true\n", false, "invalid type: boolean `true`, expected enum Flow at line 3 column 11"},
      {"transport = \"file\"\n", false, "invalid type: string \"file\", expected internally tagged enum TransportSpec at line 1 column 18"},
      {"name = \"x\"\n", false, "missing field `transport` at line 1 column 11"},
      // an array is no table, not even one that starts with a kind
      {"transport = [\"share\", \"/x\"]\n", false,
       "invalid type: sequence, expected internally tagged enum TransportSpec at line 1 column 27"},
      {"[[transport]]\nkind = \"file\"\n", false,
       "invalid type: sequence, expected internally tagged enum TransportSpec at line 1 column 13"},
      {R"({"transport": ["tcp-raw", "10.0.0.5", 9100]})", true,
       "invalid type: sequence, expected internally tagged enum TransportSpec at line 1 column 43"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole message is compared, so a change of wording or of position fails the case.
    EXPECT_EQ(read_error(c.text, c.json), c.expected);
  }
}

TEST(TransportSpec, WritesWhatItReads) {
  // The TcpRaw and Serial values differ from the defaults in each field. If writing lost `baud`,
  // for example, reading would fill in 9600 and the comparison with 19200 would fail.
  const TransportSpec specs[] = {
      TransportSpec::File{},
      TransportSpec::Share{"/s", "{code}.plt", false, true},
      TransportSpec::TcpRaw{"h", 1},
      TransportSpec::Serial{"/dev/cu.x", 19200, 7, serial::Parity::Odd, 2, serial::Flow::RtsCts},
      TransportSpec::OsQueue{"q"},
      TransportSpec::Simulator{},
  };
  for (const auto& spec : specs) {
    const vask_base::Node node = vask_base::to_node(spec);
    // ASSERT, not EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(node.find("kind"));
    // Ties the written tag to kind_word(), so the word in the table and the word for the spec's
    // kind can't drift apart.
    EXPECT_EQ(node.find("kind")->as_string(), corvel_core::cutter::transport::kind_word(spec.kind()));
    // Reads the node directly, without Doc or any text in between, so a failure here lies in the
    // spec's own conversion.
    EXPECT_EQ(vask_base::from_node<TransportSpec>(node), spec);
  }
}

TEST(TransportSpec, KindFollowsTheVariant) {
  // The enumerators don't all share the variant's name: File maps to FileOut, and TcpRaw below
  // maps to RawTcp.
  EXPECT_EQ(TransportSpec(TransportSpec::File{}).kind(), TransportKind::FileOut);
  EXPECT_EQ(TransportSpec(TransportSpec::Share{}).kind(), TransportKind::Share);
  EXPECT_EQ(TransportSpec(TransportSpec::TcpRaw{}).kind(), TransportKind::RawTcp);
  EXPECT_EQ(TransportSpec(TransportSpec::Serial{}).kind(), TransportKind::Serial);
  EXPECT_EQ(TransportSpec(TransportSpec::OsQueue{}).kind(), TransportKind::OsQueue);
  EXPECT_EQ(TransportSpec(TransportSpec::Simulator{}).kind(), TransportKind::Simulator);
}

TEST(TransportSpec, DebugTextNamesTheVariantAndEveryField) {
  using corvel_core::cutter::transport::debug_text;
  EXPECT_EQ(debug_text(TransportSpec::File{}), "File");
  EXPECT_EQ(debug_text(TransportSpec::Simulator{}), "Simulator");
  // A Share built in code must carry the same defaults as one read from a table that holds only
  // its kind.
  EXPECT_EQ(debug_text(TransportSpec::Share{}),
            R"(Share { path: "", name: "{code}.plt", atomic: true, write_on_rip: false })");
  EXPECT_EQ(debug_text(TransportSpec::TcpRaw{"10.0.0.5", 9100}), R"(TcpRaw { host: "10.0.0.5", port: 9100 })");
  // Enum values appear here under their C++ names, Even and XonXoff, not as the lower-case words
  // the table uses.
  EXPECT_EQ(debug_text(TransportSpec::Serial{"/dev/ttyS0", 9600, 8, serial::Parity::Even, 1, serial::Flow::XonXoff}),
            R"(Serial { port: "/dev/ttyS0", baud: 9600, data_bits: 8, parity: Even, stop_bits: 1, flow: XonXoff })");
  // The queue name is q"1; its quote is escaped in the text, so the end of the string stays
  // unambiguous.
  EXPECT_EQ(debug_text(TransportSpec::OsQueue{"q\"1"}), R"(OsQueue { queue: "q\"1" })");
  // a changed field changes the text
  EXPECT_NE(debug_text(TransportSpec::TcpRaw{"h", 9100}), debug_text(TransportSpec::TcpRaw{"h", 9101}));
}

TEST(TransportSpec, OpenGivesATransportOfTheSpecsKind) {
  const corvel_core::cutter::caps::CutterCaps caps;
  const corvel_core::cutter::transport::OpenContext context{"/tmp", "job", caps, {}};
  // The specs are left at their defaults, so open() has to succeed even with nothing filled in.
  // For TcpRaw that works because the RawTcp constructor only stores host and port; an unset
  // address is reported later, by send() or status().
  const TransportSpec specs[] = {TransportSpec::File{},   TransportSpec::Share{},   TransportSpec::TcpRaw{},
                                 TransportSpec::Serial{}, TransportSpec::OsQueue{}, TransportSpec::Simulator{}};
  for (const auto& spec : specs) {
    const auto transport = spec.open(context);
    // Stops the test on a null transport, which the next line would dereference.
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->kind(), spec.kind());
  }
}

TEST(SerialSettings, CheckTakesSpeedThenDataBitsThenStopBits) {
  struct Case {
    uint32_t baud;
    uint8_t data_bits;
    uint8_t stop_bits;
    std::string expected;  // empty: passes
  };
  const std::string speeds = "[1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400]";
  // The cases sit on both sides of each limit: 5 data bits pass and 4 fail, 8 pass and 9 fail, 1
  // and 2 stop bits pass while 0 and 3 fail. 14400 lies between two accepted speeds and is still
  // refused, so the speed is matched against the list and not against a range.
  const Case cases[] = {
      {9600, 8, 1, ""},
      {1200, 5, 2, ""},
      {230400, 7, 1, ""},
      {14400, 8, 1, "14400 baud isn't a speed Tavelon can set (it can set " + speeds + ")"},
      {0, 8, 1, "0 baud isn't a speed Tavelon can set (it can set " + speeds + ")"},
      {9600, 9, 1, "a serial port has 5 to 8 data bits, not 9"},
      {9600, 4, 1, "a serial port has 5 to 8 data bits, not 4"},
      {9600, 8, 0, "a serial port has 1 or 2 stop bits, not 0"},
      {9600, 8, 3, "a serial port has 1 or 2 stop bits, not 3"},
      // the first failure wins
      {14400, 9, 0, "14400 baud isn't a speed Tavelon can set (it can set " + speeds + ")"},
      {9600, 9, 0, "a serial port has 5 to 8 data bits, not 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Stays empty when check_settings() returns normally, which is what the passing cases expect.
    std::string got;
    try {
      serial::check_settings(c.baud, c.data_bits, c.stop_bits);
    } catch (const vask_base::Error& e) {
      got = e.display();
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Cancelled, SaysHowFarTheSendGot) {
  // Sent comes first, then the total, the same order in which RawTcp throws it; 4096 of 10000 is
  // what it reports after one finished block.
  const corvel_core::cutter::transport::Cancelled c(4096, 10000);
  EXPECT_EQ(c.display(), "cancelled after 4096 of 10000 bytes");
  EXPECT_EQ(c.sent(), 4096u);
  EXPECT_EQ(c.total(), 10000u);
  // callers that know only the general cancellation still recognise it
  const vask_base::Error& e = c;
  // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a lost base
  // class shows as a failed expectation.
  EXPECT_NE(dynamic_cast<const vask_base::Cancelled*>(&e), nullptr);
}

}  // namespace
