// vask/artwork/pdf_objects.hpp: the PDF object layer the readers use, on qpdf.
//
//   Refused         the object reader refuses the file (its message as the text).
//   PasswordNeeded  Refused for a file that opens only with a password (none is given).
//   DecodeError     a stream that can't be decoded through its filters, or is too large.
//   Document        a file loaded from memory (no password, warnings kept quiet).
//   Handle          qpdf's object handle; references are followed when a value is read.
//   deref           the object itself, or nothing for null and unresolvable references.
//   inherited       a page attribute from the page or its Parent chain (64 levels).
//   number          an integer or finite real.
//   rect            an array of exactly four numbers.
//   dict_of         a dictionary, or a stream's dictionary.
//   page_resources  the page's resource dictionary, then those of its ancestors (an inline
//                   one only before the first given by reference).
//   decode          a stream's data decoded through its filters, bounded in size.
//   page_content    a page's content streams decoded and joined by newlines.
//   name_text       a name without its slash as UTF-8 text, bad bytes replaced.
//   text_string     a PDF text string (UTF-16 with its mark, or PDFDocEncoding) as UTF-8.
//   to_handle       a content-stream operand as an object (for inline dictionaries).
//
// qpdf exceptions other than Refused (QPDFExc while loading) are internal faults: callers
// catch std::exception at their boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// clang refuses qpdf's JSON header in C++20 (a vector of the class inside its own definition);
// nothing here uses qpdf's JSON, so a declaration of the class stands in for the header.
#ifndef JSON_HH
#define JSON_HH
class JSON;
#endif
// qpdf's smart-pointer transition: we use std::shared_ptr only.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "vask/artwork/content_stream.hpp"
#include "vask/base/error.hpp"

namespace vask_artwork::pdf {

using Handle = QPDFObjectHandle;

// One stream decodes to at most this many bytes.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{128} << 20;

class Refused : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};

class PasswordNeeded : public Refused {
 public:
  using Refused::Refused;
};

class DecodeError : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};

class Document {
 public:
  // Throws Refused with the reader's message. `bytes` must outlive the document.
  explicit Document(std::span<const std::uint8_t> bytes);
  QPDF& qpdf() { return *qpdf_; }
  // The pages in page-tree order. Throws Refused when the page tree can't be read.
  const std::vector<Handle>& pages();

 private:
  std::unique_ptr<QPDF> qpdf_;
};

std::optional<Handle> deref(Handle h);
std::optional<Handle> inherited(Handle page, const std::string& key);
std::optional<double> number(Handle h);
std::optional<std::array<double, 4>> rect(Handle h);
std::optional<Handle> dict_of(Handle h);
std::vector<Handle> page_resources(Handle page);
std::string decode(Handle stream);
std::string page_content(Handle page);
std::string name_text(Handle name);
// A text string's text; empty when it isn't a string or doesn't decode (no text at all).
std::string text_string(Handle string);
Handle to_handle(const content::Object& o);

// Bytes as UTF-8, each maximal ill-formed subpart replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vask_artwork::pdf
