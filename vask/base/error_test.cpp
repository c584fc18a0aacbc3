/*
 * Throws inside nested with_context calls and checks what comes out: the order of the layers, the
 * one-line text and the dynamic type. Other tests compare errno texts, taken directly and through
 * read_file, with their exact wording, so they expect the C library's English messages.
 */
#include "vask/base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace vask_base {
namespace {

class KindError : public Error {
 public:
  enum class Kind { BadMagic };
  explicit KindError(Kind k) : Error("bad magic"), kind(k) {}
  Kind kind;
};

// The inner call adds "parsing" first and the outer one then inserts its layer in front, which
// makes three entries with the root last.
TEST(Error, ContextChainOutermostFirst) {
  try {
    with_context("reading printer config p.toml", [] {
      with_context("parsing", [] { throw Error("missing field `name`"); });
    });
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.display(), "reading printer config p.toml: parsing: missing field `name`");
    EXPECT_EQ(e.outer(), "reading printer config p.toml");
    EXPECT_EQ(e.root(), "missing field `name`");
    EXPECT_EQ(e.chain().size(), 3u);
    EXPECT_STREQ(e.what(), e.display().c_str());
  }
}

TEST(Error, ContextKeepsTheDynamicType) {
  // A fixed-message kind and a cancellation stay recognisable through context layers.
  try {
    with_context("opening x.prn", [] { throw KindError(KindError::Kind::BadMagic); });
  } catch (const KindError& e) {
    EXPECT_EQ(e.kind, KindError::Kind::BadMagic);
    EXPECT_EQ(e.display(), "opening x.prn: bad magic");
  }
  // Holds because with_context rethrows with a bare throw; throwing the caught Error& by name
  // would slice it to a plain Error.
  EXPECT_THROW(with_context("ripping", [] { throw Cancelled(); }), Cancelled);
}

TEST(Error, ForeignExceptionsBecomeErrors) {
  try {
    with_context("loading", [] { throw std::runtime_error("boom"); });
  } catch (const Error& e) {
    EXPECT_EQ(e.display(), "loading: boom");
  }
  // Without a failure the callable's own result passes through.
  EXPECT_EQ(with_context("x", [] { return 42; }), 42);
}

TEST(Error, OsErrorText) {
  EXPECT_EQ(io_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error(EACCES).display(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace vask_base

#include "vask/base/file.hpp"

namespace vask_base {
namespace {

TEST(ReadFile, ErrorsUseTheSystemText) {
  EXPECT_EQ(with_context("reading printer config /nonexistent/p.toml",
                         [] {
                           // The lambda catches the error itself, so with_context sees a normal
                           // return and adds no layer.
                           try {
                             (void)read_file("/nonexistent/p.toml");
                           } catch (Error& e) {
                             return e.display();
                           }
                           // Reached only if the read succeeds; the empty text then fails the
                           // comparison.
                           return std::string();
                         }),
            "No such file or directory (os error 2)");
  EXPECT_THROW((void)read_file("/"), Error);
}

}  // namespace
}  // namespace vask_base
