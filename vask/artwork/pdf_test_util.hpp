// A PDF file made in code for tests: object i + 1 is bodies[i] (object 1 the catalogue), with
// a correct cross-reference table; `trailer` adds entries to the trailer dictionary.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace vask_artwork::pdf::testing {

inline std::string pdf_file(const std::vector<std::string>& bodies, const std::string& trailer = "") {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + (trailer.empty() ? "" : trailer + " ") +
         ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace vask_artwork::pdf::testing
