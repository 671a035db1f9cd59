// Compiles: literals, lvalues, const lvalues and views as the text, with every delimiter kind,
// a std::string delimiter held in a variable among them.
#include <string>
#include <string_view>

#include "pelm_tools/split.h"

void use(std::string& line, const std::string& kept, std::string_view view) {
  const std::string delimiter = ", ";
  (void)pelm_tools::split("a,b", ',');
  (void)pelm_tools::split(line, ',');
  (void)pelm_tools::split(kept, ", ");
  (void)pelm_tools::split(view, pelm_tools::anyOf(",;"));
  (void)pelm_tools::split(kept, delimiter);
  (void)pelm_tools::split(std::string_view(line), std::string_view(delimiter));
}
