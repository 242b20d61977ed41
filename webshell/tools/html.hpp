#pragma once
// A tokenizer-level HTML normaliser: the page is written back with every attribute
// as name="value" (an attribute without a value gets an empty one), tag and attribute
// names in lower case, repeated attributes dropped as a parser would, and LF line
// ends. Text, comments, the doctype and the bodies of script and style elements keep
// their bytes, apart from line ends.

#include <string>
#include <string_view>
#include <vector>

namespace webshell::tool {

struct NormalisedHtml {
    std::string html;
    std::vector<std::string> inline_scripts;  // bodies of scripts without src, as written out
};

NormalisedHtml normalise_html(std::string_view source);

}  // namespace webshell::tool
