// The one shape a failure takes above the components, wherever it comes
// from (options, image files, stores, ports): what kind of thing failed, and
// a sentence in the user's language that says so. The components' own
// reports (Place, Code, Msg, Noise) stay as they are.
#pragma once

#include <ostream>
#include <string>

namespace quorlix {

enum class TProblemKind {
  pkUsage,  // the options or arguments
  pkImage,  // an image file, or the shipped images
  pkStore,  // the records store or its spool
  pkPort,   // a port that cannot be used
};

struct TProblem {
  TProblemKind Kind = TProblemKind::pkUsage;
  std::string Text;
  // More for those who want it (a server's words, a path); may be empty.
  std::string Detail;
};

// Its text, as a message or a test's failure shows it.
inline std::ostream& operator<<(std::ostream& Out, const TProblem& Problem) {
  return Out << Problem.Text;
}

}  // namespace quorlix
