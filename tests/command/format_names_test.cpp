// The formats that the README's table and the command's help name are the
// format table's: the README's rows between its formats markers, one per
// format; convert's --format choices, those this build writes; info's
// description, those it reads.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "sigkit/audio/format.hpp"
#include "tests/command/command_support.hpp"

namespace {

using command_test::run_sigkit;

std::set<std::string> rows_where(bool (*keep)(const sigkit::AudioFormatDescriptor&), bool titles) {
    std::set<std::string> names;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        if (keep(row)) names.insert(titles ? row.title : row.name);
    }
    return names;
}

/// The items of "a, b, c" (or "a,b,c").
std::set<std::string> split(const std::string& text, const std::string& separator) {
    std::set<std::string> items;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        items.insert(text.substr(at, end - at));
        at = end + separator.size();
    }
    return items;
}

/// The text between `before` and the next `after` in `text`; "" when absent.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t start = text.find(before);
    if (start == std::string::npos) return {};
    const std::size_t end = text.find(after, start + before.size());
    if (end == std::string::npos) return {};
    return text.substr(start + before.size(), end - start - before.size());
}

TEST(FormatNames, TheReadmeTableHasARowPerFormat) {
    std::ifstream in(SIGKIT_README);
    ASSERT_TRUE(in) << SIGKIT_README;
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::string block = between(text, "<!-- formats:begin -->", "<!-- formats:end -->");
    if (block.empty()) GTEST_SKIP() << "the README has no formats table between its markers";
    std::multiset<std::string> named;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::size_t end = line.find("` |", 3);
        ASSERT_NE(end, std::string::npos) << line;
        named.insert(line.substr(3, end - 3));
    }
    std::multiset<std::string> table;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) table.insert(row.name);
    EXPECT_EQ(named, table);
}

TEST(FormatNames, HelpNamesWhatTheTableSays) {
    const test_support::ProcessResult convert = run_sigkit({"convert", "--help"});
    ASSERT_EQ(convert.exit_code, 0) << convert.err;
    const auto written = rows_where([](const sigkit::AudioFormatDescriptor& r) { return r.writable; }, false);
    EXPECT_EQ(split(between(convert.out, "--format FORMAT:{", "}"), ","), written) << convert.out;
    // The option's text lists the same names: "Output format, a, b or c (".
    std::string listed = between(convert.out, "Output format, ", " (default");
    const std::size_t last = listed.rfind(" or ");
    ASSERT_NE(last, std::string::npos) << convert.out;
    listed.replace(last, 4, ", ");
    EXPECT_EQ(split(listed, ", "), written) << convert.out;

    const auto read = rows_where([](const sigkit::AudioFormatDescriptor& r) { return r.readable; }, true);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"info", "--help"}}) {
        const test_support::ProcessResult help = run_sigkit(args);
        ASSERT_EQ(help.exit_code, 0) << help.err;
        EXPECT_EQ(split(between(help.out, "Describe audio files (", "):"), ", "), read) << help.out;
    }
}

}  // namespace
