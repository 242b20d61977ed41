#pragma once
// The lower-case data that lowercase_table.cpp holds (generated from ICU).

#include <cstddef>

namespace orv::text::lower_table {

// A code point whose full lower-case mapping differs from itself; `to` is zero-padded.
struct LowerMapping {
    char32_t from;
    char32_t to[3];
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Sorted by `from`.
extern const LowerMapping mappings[];
extern const std::size_t mapping_count;
// Sorted, disjoint ranges of the Cased and Case_Ignorable properties.
extern const CodeRange cased[];
extern const std::size_t cased_count;
extern const CodeRange case_ignorable[];
extern const std::size_t case_ignorable_count;

}  // namespace orv::text::lower_table
