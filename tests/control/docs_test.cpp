// The input reference (docs/input.md) names every keyword the reader
// accepts: the element keywords and global keywords of the keyword tables,
// and the option words and list-mode kinds of option lines.
#include "control/input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string reference() {
    std::ifstream in(std::string(KELTAR_TEST_DATA) + "/../../docs/input.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each keyword stands in the reference as code: `keyword`.
void expect_named(const std::string& doc, const std::string& word, const char* kind) {
    EXPECT_NE(doc.find("`" + word + "`"), std::string::npos)
        << kind << " `" << word << "` is missing from docs/input.md";
}

TEST(InputReference, NamesEveryKeywordOfTheReader) {
    const std::string doc = reference();
    ASSERT_FALSE(doc.empty()) << "docs/input.md cannot be read";
    for (const keltar::Keyword& k : keltar::element_keywords())
        expect_named(doc, k.name, "element keyword");
    for (const keltar::Keyword& k : keltar::global_keywords())
        expect_named(doc, k.name, "global keyword");
}

TEST(InputReference, NamesEveryOptionWordAndListModeKind) {
    const std::string doc = reference();
    // the words read_option_line compares whole, and those it takes by
    // their first letters as the reference writes them
    for (const char* word :
         {"debug", "nodebug", "clist", "noclist", "pcoll", "nopcoll", "pmatrix", "nopmatrix",
          "transfer", "electric", "ionmass", "atomic", "nolistmode", "listmode KIND"})
        expect_named(doc, word, "option word");
    for (const char* kind :
         {"a...", "gz...", "cw...", "rw...", "t...", "ro...", "n...", "s...", "no..."})
        expect_named(doc, kind, "list-mode kind");
}

} // namespace
