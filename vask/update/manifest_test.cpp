/*
 * Checks the update feed code from the single signed entry up to the choice of a release to offer.
 * The payload builders write JSON text, the test environment's signers turn it into entries, and
 * these go either straight to the verifying functions or through feed_of into a feed document.
 * Most payload tests start from one good payload and spoil one thing, so a refusal points at one
 * rule. The keys and the site come from the shared test environment, and the payloads name key t1.
 * The sorting and choosing tests at the end need no signatures, as they work on plain Manifest
 * values.
 */
#include "vask/update/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vask/base/json.hpp"
#include "vask/update/internal/test_support.hpp"

namespace vask_update::manifest {
namespace {

using testing::env;

// The builders append a version or "packs/" directly to this value, so it has to end with "/" for
// the good addresses to come out right.
std::string site() { return env().config.download_site; }

// A release payload with the given version; `extra` replaces or adds members (raw JSON text
// appended last, so a repeated member shows up as a duplicate).
std::string release_json(const std::string& version, const std::string& extra = "",
                         const std::string& channel = "stable", const std::string& platform = "macos-arm64") {
  // The text is pasted together without escaping, so arguments must already be valid inside a JSON
  // string. `extra` goes in just before the closing brace and has to bring its own leading comma,
  // as in `,"notes":"first"`. The version fills both its own member and the folder in the address,
  // which keeps the two in agreement until a test changes one of them.
  return R"({"kid":"t1","v":1,"kind":"release","version":")" + version + R"(","date":1700000000,"channel":")" +
         channel + R"(","platform":")" + platform + R"(","url":")" + site() + version + R"(/Tavelon.zip","size":42,)" +
         R"("sha256":")" + std::string(64, 'a') + R"(","min_os":"11.0")" + extra + "}";
}

// Id and version also form the address, as in packs/rezura/1.0/pack.zip, so a bad id such as
// "re..zura" stays consistent with its folder and isn't refused merely for a mismatch.
std::string pack_json(const std::string& id, const std::string& version, const std::string& extra = "") {
  return R"({"kid":"t1","v":1,"kind":"pack","id":")" + id + R"(","version":")" + version + R"(","url":")" + site() +
         "packs/" + id + "/" + version + R"(/pack.zip","sha256":")" + std::string(64, 'b') + R"(","size":7)" + extra +
         "}";
}

// An ignored member holding `levels` nested arrays.
std::string nested(int levels) { return R"(,"x":)" + std::string(levels, '[') + std::string(levels, ']'); }

// Replaces the first occurrence of `from` in `text`.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // The check above only records a failure and carries on. If `from` is absent, replace() then
  // throws std::out_of_range, so a misspelt pattern can't quietly leave the good payload in place.
  return text.replace(at, from.size(), to);
}

// Covers the form of an entry, the choice of key by the payload's kid, and the signature itself.
// The payloads needn't be releases or packs, because signed_payload doesn't look at the other
// members.
TEST(SignedPayload, Envelope) {
  const auto& e = env();
  const std::string json = R"({"kid":"t1","n":1})";
  const std::string good = e.signer.entry(json);
  const std::string payload = good.substr(0, good.find('.'));
  const std::string sig = good.substr(good.find('.') + 1);
  // The signature is made over the Base64url text, not over the decoded JSON. The raw bytes are
  // kept so that the table can encode one byte too few or too many.
  const auto sig_bytes = e.signer.sign(payload);

  struct Case {
    std::string entry;
    bool accepted;
    const char* why;
  };
  // The cases with "+" and "/" swap the first signature character and keep the length, so only the
  // alphabet is wrong. The two respelt payloads carry the same JSON values under the old signature
  // and fail because the signed text differs. The second signer's key is known as t2: its
  // signature is refused under kid t1 and accepted under t2, so a signature has to match the key
  // it names, not just some key in the list.
  const Case cases[] = {
      {good, true, "as signed"},
      {" \n\t" + good + "\r\n\u3000", true, "white space around it"},
      {payload + sig, false, "no full stop"},
      {payload + "." + sig + "==", false, "padding"},
      {payload + "." + sig + ".", false, "a second full stop"},
      {payload + ".+" + sig.substr(1), false, "a + from the standard alphabet"},
      {payload + "./" + sig.substr(1), false, "a / from the standard alphabet"},
      {payload + "." + testing::b64url(sig_bytes.data(), 63), false, "63-byte signature"},
      {payload + "." + testing::b64url(std::string(reinterpret_cast<const char*>(sig_bytes.data()), 64) + "x"), false,
       "65-byte signature"},
      {testing::b64url(R"({"kid":"t1", "n":1})") + "." + sig, false, "same JSON, other spacing"},
      {testing::b64url(R"({"n":1,"kid":"t1"})") + "." + sig, false, "same JSON, other order"},
      {e.signer.entry(R"({"kid":"t3","n":1})"), false, "no key with that id"},
      {e.signer.entry(R"({"n":1})"), false, "no kid"},
      {e.signer.entry(R"({"kid":1})"), false, "kid not a text"},
      {e.signer.entry(R"({"kid":"t1","kid":"t1"})"), false, "kid twice"},
      {e.signer.entry("[1]"), false, "not an object"},
      {e.other_signer.entry(R"({"kid":"t1"})"), false, "signed by another key"},
      {e.other_signer.entry(R"({"kid":"t2"})"), true, "the second key"},
  };
  for (const auto& c : cases) {
    const auto got = signed_payload(c.entry, e.config.keys);
    EXPECT_EQ(got.has_value(), c.accepted) << c.why;
  }
  // The payload comes back byte for byte as it was signed, not parsed and written out again.
  EXPECT_EQ(signed_payload(good, e.config.keys), json);

  // Changing any one character of the payload text breaks the signature.
  for (size_t k = 0; k < payload.size(); ++k) {
    std::string bad = good;
    // Writes "A", or "B" where an "A" already stands, so the character really changes at every
    // position. Both belong to the Base64url alphabet, so the entry isn't refused just for a
    // foreign character.
    bad[k] = bad[k] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(signed_payload(bad, e.config.keys)) << "character " << k;
  }
}

// Uses key lists of its own to pin down how a kid is looked up when an id is repeated, its key is
// unusable or the list is empty.
TEST(SignedPayload, KeyLookup) {
  const auto& e = env();
  const std::string entry = e.signer.entry(R"({"kid":"t1"})");
  std::array<uint8_t, 32> not_a_point{};
  not_a_point.fill(0xff);
  // Only the first key of an id is tried.
  EXPECT_FALSE(signed_payload(entry, {Key{"t1", e.other_signer.public_key()}, Key{"t1", e.signer.public_key()}}));
  // The same two keys in the other order succeed, which shows that the refusal above comes from
  // their order alone.
  EXPECT_TRUE(signed_payload(entry, {Key{"t1", e.signer.public_key()}, Key{"t1", e.other_signer.public_key()}}));
  // Key bytes that can't verify anything must give an empty result; an exception would fail the
  // test.
  EXPECT_FALSE(signed_payload(entry, {Key{"t1", not_a_point}}));
  EXPECT_FALSE(signed_payload(entry, {}));
}

// Each payload is signed with the key it names, so a refusal here comes from the payload's
// contents and not from the envelope.
TEST(Verify, ReleaseChecks) {
  const auto& e = env();
  const std::string base = release_json("1.2.3");
  struct Case {
    std::string json;
    bool accepted;
    const char* why;
  };
  // The address must be the site, the release's own version as a folder, then one plain file name.
  // The version member is followed by a quote, so replacing "1.2.3/Tavelon.zip" changes the
  // address only. Cutting off the last character removes the closing brace to make room for
  // another member; that is how "size" gets in twice. For a release the SHA-256 is checked for its
  // length of 64 only, while a pack's must be lower-case hexadecimal.
  const Case cases[] = {
      {base, true, "good"},
      {with(base, R"("v":1)", R"("v":2)"), false, "format version 2"},
      {with(base, R"("kind":"release")", R"("kind":"pack")"), false, "kind pack"},
      {with(base, R"("kind":"release")", R"("kind":"Release")"), false, "kind with a capital"},
      {release_json("1.2"), false, "two numbers"},
      {release_json("1.2.3.4"), false, "four numbers"},
      {with(base, "1.2.3/Tavelon.zip", "Tavelon.zip"), false, "version folder missing"},
      {with(base, "1.2.3/Tavelon.zip", "1.2.4/Tavelon.zip"), false, "another version's folder"},
      {with(base, "/Tavelon.zip", "/"), false, "empty file name"},
      {with(base, "/Tavelon.zip", "/sub/Tavelon.zip"), false, "a / in the file name"},
      {with(base, "/Tavelon.zip", "/a..zip"), false, ".. in the file name"},
      {with(base, std::string(64, 'a'), std::string(63, 'a')), false, "63-character SHA-256"},
      {with(base, std::string(64, 'a'), std::string(64, 'Z')), true, "any 64 characters"},
      {with(base, R"(,"min_os":"11.0")", ""), false, "min_os missing"},
      {base.substr(0, base.size() - 1) + R"(,"notes":null})", false, "null notes"},
      {base.substr(0, base.size() - 1) + R"(,"size":43})", false, "size twice"},
      {with(base, R"("size":42)", R"("size":-1)"), false, "negative size"},
      {with(base, R"("size":42)", R"("size":4.2)"), false, "fractional size"},
      {with(base, R"("date":1700000000)", R"("date":"x")"), false, "date not a number"},
      {base + "  \n", true, "white space after the object"},
      {base + "x", false, "trailing characters"},
      {base.substr(0, base.size() - 1) + R"(,"extra":[1,2]})", true, "unknown member"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(e.signer.entry(c.json), e.config.keys).has_value(), c.accepted) << c.why;
}

// Shows what the optional members become: missing notes read as empty text, and min_auto is unset
// whether it is missing or null. Null notes, in contrast, refuse the whole entry in ReleaseChecks.
TEST(Verify, ReleaseFields) {
  const auto& e = env();
  const auto m = verify(e.signer.entry(release_json("1.2.3")), e.config.keys);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, "1.2.3");
  EXPECT_EQ(m->date, 1700000000);
  EXPECT_EQ(m->url, site() + "1.2.3/Tavelon.zip");
  EXPECT_EQ(m->size, 42u);
  EXPECT_EQ(m->min_os, "11.0");
  EXPECT_EQ(m->notes, "");
  EXPECT_EQ(m->min_auto, std::nullopt);

  const auto n = verify(e.signer.entry(release_json("1.2.3", R"(,"notes":"Faster.","min_auto":null)")), e.config.keys);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->notes, "Faster.");
  EXPECT_EQ(n->min_auto, std::nullopt);
  const auto a = verify(e.signer.entry(release_json("1.2.3", R"(,"min_auto":"0.2.0")")), e.config.keys);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->min_auto, "0.2.0");
}

// Pack rules differ from release rules: a version such as "1.0" needn't have three numbers, but
// id, version and file name must all be safe names, and a size of 0 is refused.
TEST(Verify, PackChecks) {
  const auto& e = env();
  const std::string base = pack_json("rezura", "1.0");
  struct Case {
    std::string json;
    bool accepted;
    const char* why;
  };
  // The nesting limit counts the payload object as well: nested(127) makes 1 + 127 = 128 levels
  // and passes, nested(128) makes 129 and is refused.
  const Case cases[] = {
      {base, true, "good"},
      {with(base, std::string(64, 'b'), std::string(64, 'B')), false, "upper-case SHA-256"},
      {with(base, std::string(64, 'b'), std::string(63, 'b') + "g"), false, "not hexadecimal"},
      {pack_json(".rezura", "1.0"), false, "id begins with ."},
      {pack_json("re..zura", "1.0"), false, "id contains .."},
      {pack_json("re zura", "1.0"), false, "id contains a blank"},
      {pack_json("rezura", ".1"), false, "version begins with ."},
      {pack_json("rezura", "1..0"), false, "version contains .."},
      {with(base, "/pack.zip", "/pack zip"), false, "file name with a blank"},
      {with(base, "/pack.zip", "/.pack"), false, "hidden file name"},
      {with(base, "/pack.zip", "/"), false, "empty file name"},
      {with(base, "packs/rezura/1.0/", "packs/other/1.0/"), false, "another pack's folder"},
      {with(base, R"("size":7)", R"("size":0)"), false, "size 0"},
      {with(base, R"("kind":"pack")", R"("kind":"release")"), false, "kind release"},
      {with(base, R"("v":1)", R"("v":2)"), false, "format version 2"},
      // The payload object is the first level; an ignored member nests the rest.
      {pack_json("rezura", "1.0", nested(5)), true, "6 levels deep"},
      {pack_json("rezura", "1.0", nested(127)), true, "128 levels deep"},
      {pack_json("rezura", "1.0", nested(128)), false, "129 levels deep"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify_pack(e.signer.entry(c.json), e.config.keys).has_value(), c.accepted) << c.why;
}

// Both arrays are always present, even when empty, and keep the order given, which matters to the
// tests about equal versions.
vask_base::Node feed_of(const std::vector<std::string>& releases, const std::vector<std::string>& packs = {}) {
  vask_base::Node doc = vask_base::Node::table();
  vask_base::Node r = vask_base::Node::array();
  for (const auto& x : releases) r.push(vask_base::Node::string(x));
  vask_base::Node p = vask_base::Node::array();
  for (const auto& x : packs) p.push(vask_base::Node::string(x));
  doc.set("releases", std::move(r));
  doc.set("packs", std::move(p));
  return doc;
}

// Reduces a list to its version texts, so that one comparison covers order, filtering and dropped
// entries.
std::vector<std::string> versions(const std::vector<Manifest>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.version);
  return out;
}

TEST(ReadFeed, OrdersFiltersAndDrops) {
  const auto& e = env();
  const auto& s = e.signer;
  // For stable on macos-arm64, 1.3.0 and 1.4.0 fall out by channel, which is compared with letter
  // case, 1.5.0 by platform, 1.6.0 by format version, and "garbage" has no signature. That leaves
  // 1.0.0, 1.2.0, 1.1.0 and 1.2.0 again; sorting brings the two 1.2.0 together and the earlier
  // one, with notes "first", stays.
  const auto doc = feed_of({
      s.entry(release_json("1.0.0")),
      s.entry(release_json("1.2.0", R"(,"notes":"first")")),
      s.entry(release_json("1.1.0")),
      s.entry(release_json("1.2.0", R"(,"notes":"second")")),
      s.entry(release_json("1.3.0", "", "internal")),
      s.entry(release_json("1.4.0", "", "Stable")),
      s.entry(release_json("1.5.0", "", "stable", "macos-x86_64")),
      s.entry(with(release_json("1.6.0"), R"("v":1)", R"("v":2)")),
      "garbage",
  });
  const auto got = read_feed(doc, e.config.keys, "stable", "macos-arm64");
  EXPECT_EQ(versions(got), (std::vector<std::string>{"1.2.0", "1.1.0", "1.0.0"}));
  EXPECT_EQ(got[0].notes, "first");
  EXPECT_EQ(versions(read_feed(doc, e.config.keys, "internal", "macos-arm64")), std::vector<std::string>{"1.3.0"});
  EXPECT_TRUE(read_feed(doc, {}, "stable", "macos-arm64").empty());

  // Elements that are not texts, and documents of the wrong shape, give nothing.
  vask_base::Node mixed = feed_of({s.entry(release_json("1.0.0"))});
  // A number among the texts is skipped without costing the good entry beside it.
  mixed.find("releases")->push(vask_base::Node::integer(5));
  EXPECT_EQ(read_feed(mixed, e.config.keys, "stable", "macos-arm64").size(), 1u);
  EXPECT_TRUE(read_feed(vask_base::parse_json(R"({"releases":"x"})"), e.config.keys, "stable", "macos-arm64").empty());
  EXPECT_TRUE(read_feed(vask_base::parse_json("[1]"), e.config.keys, "stable", "macos-arm64").empty());
}

// For id A, 1.1 replaces 1.0, and 1.0.5 then loses to 1.1 although it comes later in the feed. For
// id c, 1.0 and 1.0.0 count as equal, and the differing sizes 7 and 8 tell which entry was kept.
TEST(ReadPacks, OnePerIdNewestInIdOrder) {
  const auto& e = env();
  const auto& s = e.signer;
  const auto doc = feed_of({}, {
                                   s.entry(pack_json("b", "1.0")),
                                   s.entry(pack_json("A", "1.0")),
                                   s.entry(pack_json("A", "1.1")),
                                   s.entry(pack_json("A", "1.0.5")),
                                   s.entry(pack_json("c", "1.0")),
                                   s.entry(with(pack_json("c", "1.0.0"), R"("size":7)", R"("size":8)")),
                               });
  const auto got = read_packs(doc, e.config.keys);
  // Stops the test on a wrong count, since the lines below index three elements.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, "A");
  EXPECT_EQ(got[0].version, "1.1");
  EXPECT_EQ(got[1].id, "b");
  EXPECT_EQ(got[2].id, "c");
  EXPECT_EQ(got[2].version, "1.0");  // 1.0.0 is not newer: the first stays
  EXPECT_EQ(got[2].size, 7u);
  EXPECT_TRUE(read_packs(doc, {}).empty());
}

// Builds a Manifest without signing or verifying, so the sorting and choosing tests can use any
// text as a version, even "x" or "junk".
Manifest release(std::string version, std::string notes = "") {
  Manifest m;
  m.version = std::move(version);
  m.notes = std::move(notes);
  return m;
}

// 01.2.3 and 1.2.3 are equal as numbers, so they keep their input order, and both stay because
// their texts differ. The two 2.0.0 become neighbours through sorting and the second is dropped.
// Texts that aren't versions go last, in input order.
TEST(SortNewestFirst, StableAndDropsEqualNeighbours) {
  std::vector<Manifest> list{release("x"), release("1.0.0"), release("01.2.3", "a"), release("2.0.0"),
                             release("1.2.3", "b"), release("2.0.0", "dup"), release("y")};
  sort_newest_first(list);
  EXPECT_EQ(versions(list), (std::vector<std::string>{"2.0.0", "01.2.3", "1.2.3", "1.0.0", "x", "y"}));
  EXPECT_EQ(list[0].notes, "");
}

TEST(Newest, PicksTheGreatestAboveRunning) {
  struct Case {
    std::vector<std::string> releases;
    std::string running, pass_over;
    std::optional<std::string> want;
  };
  // The greatest version is found wherever it stands in the list. pass_over matters only when it
  // names that greatest version: passing over 0.4.0 offers nothing, passing over 0.3.1 still
  // offers 0.4.0. An unreadable running version gives no offer, while an unreadable release is
  // merely ignored.
  const Case cases[] = {
      {{"0.3.0", "0.2.0"}, "0.3.0", "", std::nullopt},
      {{"0.3.1", "0.4.0"}, "0.3.0", "", "0.4.0"},
      {{"0.4.0", "0.3.1"}, "0.3.0", "0.4.0", std::nullopt},  // no falling back to 0.3.1
      {{"0.4.0", "0.3.1"}, "0.3.0", "0.3.1", "0.4.0"},
      {{"0.4.0"}, "junk", "", std::nullopt},
      {{"junk", "0.3.5"}, "0.3.0", "", "0.3.5"},
      {{}, "0.3.0", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<Manifest> list;
    for (const auto& v : c.releases) list.push_back(release(v));
    const Manifest* got = newest(list, c.running, c.pass_over);
    // A null pointer means nothing to offer and becomes nullopt, so it can be compared with the
    // table and is never dereferenced.
    EXPECT_EQ(got ? std::optional<std::string>(got->version) : std::nullopt, c.want) << c.running;
  }
  // Of equal triples, the last in the list.
  std::vector<Manifest> tie{release("0.4.0", "first"), release("00.4.0", "second")};
  // Guards the next line, which dereferences the result.
  ASSERT_TRUE(newest(tie, "0.3.0", ""));
  EXPECT_EQ(newest(tie, "0.3.0", "")->notes, "second");
}

}  // namespace
}  // namespace vask_update::manifest
