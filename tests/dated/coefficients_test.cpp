// The coefficient files: the built-in IGRF-14 and WMM2025 read exactly,
// numbers kept as the decimals written, the liberties a file may take with
// its blanks and line ends, every refusal with its message, and truncated
// or damaged copies of the real files refused without a crash.
#include "dated/model_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace magstation::detail {
namespace {

struct Read {
    bool ok;
    ModelData model;
    std::string error;
};

Read read(std::string_view path, std::string_view text) {
    Read r{false, {}, "untouched"};
    r.ok = read_coefficients(path, text, r.model, r.error);
    return r;
}

// `text` with its one occurrence of `from` replaced by `to`.
std::string with(std::string_view text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string_view::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string_view::npos) << from << " occurs twice";
    std::string s(text);
    if (at != std::string_view::npos) s.replace(at, from.size(), to);
    return s;
}

Decimal g(const ModelData& m, std::size_t set, int n, int order) { return m.sets[set].g[coefficient_index(n, order)]; }
Decimal h(const ModelData& m, std::size_t set, int n, int order) { return m.sets[set].h[coefficient_index(n, order)]; }

void expect_same(const ModelData& a, const ModelData& b, std::string_view what) {
    EXPECT_EQ(a.kind, b.kind) << what;
    EXPECT_EQ(a.degree, b.degree) << what;
    EXPECT_EQ(a.epochs, b.epochs) << what;
    ASSERT_EQ(a.sets.size(), b.sets.size()) << what;
    for (std::size_t i = 0; i < a.sets.size(); ++i) {
        EXPECT_EQ(a.sets[i].g, b.sets[i].g) << what << ", set " << i;
        EXPECT_EQ(a.sets[i].h, b.sets[i].h) << what << ", set " << i;
    }
    EXPECT_EQ(a.first_year, b.first_year) << what;
    EXPECT_EQ(a.last_year, b.last_year) << what;
}

// Every h(n,0) is 0, and every set holds the degree's coefficients.
void expect_well_formed(const ModelData& m) {
    for (const Coefficients& set : m.sets) {
        ASSERT_EQ(set.g.size(), coefficient_count(m.degree));
        ASSERT_EQ(set.h.size(), coefficient_count(m.degree));
        for (int n = 1; n <= m.degree; ++n) EXPECT_EQ(set.h[coefficient_index(n, 0)], (Decimal{0, 0})) << n;
    }
}

// ---- the built-in models ----

TEST(Coefficients, Igrf14) {
    const ModelData* m = builtin_model("igrf14");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(builtin_model("igrf14"), m) << "read once and shared";
    EXPECT_EQ(m->name, "igrf14");
    EXPECT_EQ(m->kind, ModelData::Kind::Epochs);
    EXPECT_EQ(m->degree, 13);
    ASSERT_EQ(m->epochs.size(), 27u);
    ASSERT_EQ(m->sets.size(), 27u);
    for (std::size_t i = 0; i < 27; ++i) EXPECT_EQ(m->epochs[i], (Decimal{1900 + 5 * static_cast<int>(i), 0})) << i;
    EXPECT_EQ(m->first_year, 1900.0);
    EXPECT_EQ(m->last_year, 2030.0);
    expect_well_formed(*m);
    EXPECT_EQ(g(*m, 24, 1, 0), (Decimal{-2940341, -2}));  // 2020.0
    EXPECT_EQ(g(*m, 0, 1, 0), (Decimal{-31543, 0}));      // 1900.0
    EXPECT_EQ(g(*m, 26, 1, 0), (Decimal{-29287, 0}));     // 2030.0
    EXPECT_EQ(h(*m, 25, 1, 1), (Decimal{45455, -1}));     // 2025.0: 4545.5
    EXPECT_EQ(g(*m, 21, 2, 0), (Decimal{-233724, -2}));   // 2005.0: -2337.24
    EXPECT_EQ(g(*m, 24, 13, 13), (Decimal{-4, -1}));      // 2020.0: -0.40
    EXPECT_EQ(h(*m, 20, 13, 13), (Decimal{-9, -1}));      // 2000.0: -0.9
    EXPECT_EQ(h(*m, 0, 13, 13), (Decimal{0, 0}));
}

TEST(Coefficients, Wmm2025) {
    const ModelData* m = builtin_model("wmm2025");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(builtin_model("wmm2025"), m) << "read once and shared";
    EXPECT_EQ(m->name, "wmm2025");
    EXPECT_EQ(m->kind, ModelData::Kind::SecularVariation);
    EXPECT_EQ(m->degree, 12);
    ASSERT_EQ(m->epochs.size(), 1u);
    EXPECT_EQ(m->epochs[0], (Decimal{2025, 0}));
    EXPECT_EQ(m->first_year, 2025.0);
    EXPECT_EQ(m->last_year, 2030.0);
    ASSERT_EQ(m->sets.size(), 2u);
    expect_well_formed(*m);
    EXPECT_EQ(g(*m, 0, 1, 0), (Decimal{-293518, -1}));
    EXPECT_EQ(g(*m, 1, 1, 0), (Decimal{12, 0}));
    EXPECT_EQ(h(*m, 0, 1, 1), (Decimal{45454, -1}));
    EXPECT_EQ(h(*m, 1, 1, 1), (Decimal{-215, -1}));
    EXPECT_EQ(g(*m, 0, 7, 3), (Decimal{593, -1}));
    EXPECT_EQ(h(*m, 0, 7, 3), (Decimal{-1, 0}));
    EXPECT_EQ(g(*m, 0, 12, 12), (Decimal{-7, -1}));
    EXPECT_EQ(h(*m, 1, 12, 12), (Decimal{-1, -1}));
    EXPECT_EQ(g(*m, 1, 12, 10), (Decimal{-1, -1}));
    EXPECT_EQ(g(*m, 1, 12, 11), (Decimal{0, 0}));
}

TEST(Coefficients, BuiltinNamesAreExact) {
    for (const char* name : {"IGRF14", "igrf", "igrf13", "wmm", "WMM2025", " wmm2025", "wmm2025 ", ""}) {
        EXPECT_EQ(builtin_model(name), nullptr) << name;
        EXPECT_TRUE(builtin_model_text(name).empty()) << name;
    }
}

// The embedded texts are the whole files, and read alike when their format
// is told by their content rather than by a name.
TEST(Coefficients, BuiltinTextsReadByContent) {
    const std::string_view igrf = builtin_model_text("igrf14");
    EXPECT_EQ(igrf.size(), 42115u);
    EXPECT_TRUE(igrf.starts_with("# IGRF 14\n")) << igrf.substr(0, 20);
    const std::string_view wmm = builtin_model_text("wmm2025");
    EXPECT_EQ(wmm.size(), 4554u);
    EXPECT_TRUE(wmm.starts_with("    2025.0            WMM-2025     11/13/2024\n")) << wmm.substr(0, 50);
    for (const auto& [name, text] : {std::pair{"igrf14", igrf}, std::pair{"wmm2025", wmm}}) {
        const Read r = read("model.txt", text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.model.name, "model.txt");
        expect_same(r.model, *builtin_model(name), name);
    }
}

// ---- small files ----

constexpr std::string_view SHC =
    "# A test model\n"
    "1 2 2 2 1 2000.0 2005.0\n"
    " 2000.0 2005.0\n"
    "1 0 -30000 -29990\n"
    "1 1 -2000 -1990\n"
    "1 -1 5000 4990\n"
    "2 0 -2500 -2490\n"
    "2 1 3000 2990\n"
    "2 -1 -3000 -2990\n"
    "2 2 1600 1590\n"
    "2 -2 -600 -590\n";

constexpr std::string_view COF =
    "    2025.0            TEST-2025     01/01/2025\n"
    "  1  0  -29351.8       0.0       12.0        0.0\n"
    "  1  1   -1410.8    4545.4        9.7      -21.5\n"
    "  2  0   -2556.6       0.0      -11.6        0.0\n"
    "  2  1    2951.1   -3133.6       -5.2      -27.7\n"
    "  2  2    1649.3    -815.1       -8.0       -2.1\n"
    "999999999999999999999999999999999999999999999999\n"
    "999999999999999999999999999999999999999999999999\n";

TEST(Coefficients, SmallShc) {
    const Read r = read("t.shc", SHC);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "untouched");
    const ModelData& m = r.model;
    EXPECT_EQ(m.name, "t.shc");
    EXPECT_EQ(m.kind, ModelData::Kind::Epochs);
    EXPECT_EQ(m.degree, 2);
    EXPECT_EQ(m.epochs, (std::vector<Decimal>{{2000, 0}, {2005, 0}}));
    ASSERT_EQ(m.sets.size(), 2u);
    expect_well_formed(m);
    // In the table's order (1,0) (1,1) (2,0) (2,1) (2,2).
    EXPECT_EQ(m.sets[0].g, (std::vector<Decimal>{{-30000, 0}, {-2000, 0}, {-2500, 0}, {3000, 0}, {1600, 0}}));
    EXPECT_EQ(m.sets[0].h, (std::vector<Decimal>{{0, 0}, {5000, 0}, {0, 0}, {-3000, 0}, {-600, 0}}));
    EXPECT_EQ(m.sets[1].g, (std::vector<Decimal>{{-29990, 0}, {-1990, 0}, {-2490, 0}, {2990, 0}, {1590, 0}}));
    EXPECT_EQ(m.sets[1].h, (std::vector<Decimal>{{0, 0}, {4990, 0}, {0, 0}, {-2990, 0}, {-590, 0}}));
    EXPECT_EQ(m.first_year, 2000.0);
    EXPECT_EQ(m.last_year, 2005.0);
}

TEST(Coefficients, SmallCof) {
    const Read r = read("t.COF", COF);
    ASSERT_TRUE(r.ok) << r.error;
    const ModelData& m = r.model;
    EXPECT_EQ(m.name, "t.COF");
    EXPECT_EQ(m.kind, ModelData::Kind::SecularVariation);
    EXPECT_EQ(m.degree, 2);
    EXPECT_EQ(m.epochs, (std::vector<Decimal>{{2025, 0}}));
    ASSERT_EQ(m.sets.size(), 2u);
    expect_well_formed(m);
    EXPECT_EQ(m.sets[0].g, (std::vector<Decimal>{{-293518, -1}, {-14108, -1}, {-25566, -1}, {29511, -1}, {16493, -1}}));
    EXPECT_EQ(m.sets[0].h, (std::vector<Decimal>{{0, 0}, {45454, -1}, {0, 0}, {-31336, -1}, {-8151, -1}}));
    EXPECT_EQ(m.sets[1].g, (std::vector<Decimal>{{12, 0}, {97, -1}, {-116, -1}, {-52, -1}, {-8, 0}}));
    EXPECT_EQ(m.sets[1].h, (std::vector<Decimal>{{0, 0}, {-215, -1}, {0, 0}, {-277, -1}, {-21, -1}}));
    EXPECT_EQ(m.first_year, 2025.0);
    EXPECT_EQ(m.last_year, 2030.0);
}

// Numbers are kept exactly, each in one form: an integer with exponent 0,
// else no trailing zeros in the mantissa; zero as {0, 0}.
TEST(Coefficients, NumbersKeptExactly) {
    struct Case {
        const char* text;
        Decimal value;
    };
    const Case cases[] = {
        {"-29403.41", {-2940341, -2}},
        {"+12", {12, 0}},
        {"12.", {12, 0}},
        {".5", {5, -1}},
        {"-0.50", {-5, -1}},
        {"1500", {1500, 0}},
        {"1500.000", {1500, 0}},
        {"0000012.3400", {1234, -2}},
        {"1.5e3", {1500, 0}},
        {"1.5E+3", {1500, 0}},
        {"25e-1", {25, -1}},
        {"2.5e-000001", {25, -2}},
        {"0.000001", {1, -6}},
        {"1e-20", {1, -20}},
        {"0.00000000000000000001", {1, -20}},
        {"0.10000000000000000000", {1, -1}},
        {"1.5e1", {15, 0}},
        {"1500e-3", {15, -1}},
        {"12300e-22", {123, -20}},
        {"1000000000", {1000000000, 0}},
        {"-1e9", {-1000000000, 0}},
        {"999999999.999999", {999999999999999, -6}},
        {"-0.89999999999999990", {-8999999999999999, -16}},
        {"900719925.4740991", {9007199254740991, -7}},  // 2^53 - 1
        {"1.00000000000000000000000000000", {1, 0}},
        {"-0", {0, 0}},
        {"0.000", {0, 0}},
        {"0e5", {0, 0}},
        {"-0e-99", {0, 0}},
        {"0.00000000000000000000000000000", {0, 0}},
    };
    for (const Case& c : cases) {
        // with a rate of 0, so that the value five years on is the same
        const Read r = read("t.COF", with(COF, "-1410.8    4545.4        9.7", std::string(c.text) + " 4545.4 0"));
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(g(r.model, 0, 1, 1), c.value) << c.text;
    }
}

TEST(Coefficients, NumbersRefused) {
    const std::string not_a_number = ", g(1,1), is not a number: a decimal such as -29403.41 or 1.5e3 is expected";
    const std::string too_many =
        ", g(1,1), has more significant digits than are kept exactly (an integer of them below 2^53, 15 or 16 "
        "digits)";
    const std::string too_fine = ", g(1,1), has a digit below 10^-20, finer than any coefficient file needs";
    const std::string too_large =
        ", g(1,1), exceeds 10^9 in magnitude: no main field comes near 10^9 nT, and the error bounds of the "
        "evaluation assume none does";
    struct Case {
        const char* text;
        std::string reason;
    };
    const Case cases[] = {
        {"1.2.3", not_a_number},
        {"1a", not_a_number},
        {"--1", not_a_number},
        {"+-1", not_a_number},
        {"e5", not_a_number},
        {"1e", not_a_number},
        {"1e+", not_a_number},
        {".", not_a_number},
        {"-", not_a_number},
        {"+", not_a_number},
        {"0x10", not_a_number},
        {"1,5", not_a_number},
        {"nan", not_a_number},
        {"inf", not_a_number},
        {"1e3.5", not_a_number},
        {"1d3", not_a_number},
        {"1.5e3e2", not_a_number},
        {"\xC2\xB5", not_a_number},
        {"1-", not_a_number},
        {"1e-3x", not_a_number},
        {"9007199254740992", too_many},
        {"90071992547409.921", too_many},
        {"12345678901234567890", too_many},
        {"1e-21", too_fine},
        {"0.000000000000000000001", too_fine},
        {"1.5e-20", too_fine},
        {"123e-22", too_fine},
        {"1000000000.1", too_large},
        {"1e10", too_large},
        {"-2e9", too_large},
        {"1e100000000000000000000", too_large},
    };
    for (const Case& c : cases) {
        const Read r = read("t.COF", with(COF, "-1410.8", c.text));
        EXPECT_FALSE(r.ok) << c.text;
        std::string shown = c.text;
        if (shown == "\xC2\xB5") shown = "\\xC2\\xB5";
        EXPECT_EQ(r.error, "t.COF:3: \"" + shown + "\"" + c.reason) << c.text;
    }
}

// A file's blanks and line ends are its own affair, and its format is
// told by its name in any case or else by its content.
TEST(Coefficients, LiberalInBlanks) {
    const Read shc = read("t.shc", SHC);
    const Read cof = read("t.COF", COF);
    ASSERT_TRUE(shc.ok && cof.ok) << shc.error << cof.error;
    auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            s.replace(at, from.size(), to);
        }
        return s;
    };
    struct Case {
        const char* what;
        const char* path;
        std::string text;
        bool is_shc;
    };
    static constexpr std::string_view G10_ROW = "  1  0  -29351.8       0.0       12.0        0.0\n";
    const std::string shc_rows_reversed = std::string(SHC.substr(0, SHC.find("1 0 "))) +
                                          "2 -2 -600 -590\n2 2 1600 1590\n2 -1 -3000 -2990\n2 1 3000 2990\n"
                                          "2 0 -2500 -2490\n1 -1 5000 4990\n1 1 -2000 -1990\n1 0 -30000 -29990\n";
    const Case cases[] = {
        {"CR LF", "t.shc", replace_all(std::string(SHC), "\n", "\r\n"), true},
        {"lone CR", "t.shc", replace_all(std::string(SHC), "\n", "\r"), true},
        {"tabs", "t.shc", replace_all(std::string(SHC), " ", "\t \t"), true},
        {"byte-order mark", "t.shc", "\xEF\xBB\xBF" + std::string(SHC), true},
        {"blank lines and comments", "t.shc", replace_all(std::string(SHC), "\n2", "\n\n  # degree 2\n \t\n2"), true},
        {"blanks at the ends of lines", "t.shc", replace_all(std::string(SHC), "\n", "  \t\n"), true},
        {"rows in any order", "t.shc", shc_rows_reversed, true},
        {"blank lines at the end", "t.shc", std::string(SHC) + "\n  \n", true},
        {".SHC", "T.SHC", std::string(SHC), true},
        {"no ending", "model", std::string(SHC), true},
        {"no ending, no comment", "model", std::string(SHC.substr(SHC.find('\n') + 1)), true},
        {"CR LF", "t.COF", replace_all(std::string(COF), "\n", "\r\n"), false},
        {"tabs", "t.COF", replace_all(std::string(COF), " ", "\t"), false},
        {"one closing line", "t.COF", std::string(COF.substr(0, COF.size() - 49)), false},
        {"a short closing line without line end", "t.COF",
         with(COF.substr(0, COF.size() - 49), "99999999999999999999999999999999999999999999999\n", "9"), false},
        {"blanks after the closing lines", "t.COF", std::string(COF) + "\n \t\n", false},
        {"a comment", "t.COF", with(COF, "  2  0 ", "# degree 2\n  2  0 "), false},
        {"blank lines", "t.COF", with(COF, "  2  0 ", "\n\n  2  0 "), false},
        {"rows in any order", "t.COF", with(with(COF, G10_ROW, ""), "  2  2 ", std::string(G10_ROW) + "  2  2 "),
         false},
        {".cof", "t.cof", std::string(COF), false},
        {"no ending", "model.txt", std::string(COF), false},
    };
    for (const Case& c : cases) {
        const Read r = read(c.path, c.text);
        ASSERT_TRUE(r.ok) << c.what << ", " << c.path << ": " << r.error;
        ModelData expected = c.is_shc ? shc.model : cof.model;
        expected.name = c.path;
        EXPECT_EQ(r.model.name, c.path);
        expect_same(r.model, expected, c.what);
    }
}

// first_year and last_year are the doubles nearest the epochs, not sums
// of doubles: 2044.43 + 5.0 is 2049.4300000000003.
TEST(Coefficients, DatesAreTheNearestDoubles) {
    const Read cof = read("t.COF", with(COF, "2025.0", "2044.43"));
    ASSERT_TRUE(cof.ok) << cof.error;
    EXPECT_EQ(cof.model.epochs[0], (Decimal{204443, -2}));
    EXPECT_EQ(cof.model.first_year, 2044.43);
    EXPECT_EQ(cof.model.last_year, 2049.43);
    EXPECT_NE(cof.model.last_year, 2044.43 + 5.0);

    // Random epochs of up to 16 digits against strtod, which glibc rounds
    // correctly.
    std::mt19937_64 random(20250101);
    for (int i = 0; i < 2000; ++i) {
        // 1 ... 16 digits, at most 9 of them before the point, the first
        // 1 ... 8 so that their integer is below 2^53.
        const int count = 1 + static_cast<int>(random() % 16);
        const int before = std::min(count, static_cast<int>(random() % 10));
        std::string first;
        for (int k = 0; k < count; ++k) {
            if (k == before) first += '.';
            first += static_cast<char>(k == 0 ? '1' + random() % 8 : '0' + random() % 10);
        }
        const std::string last = "1e9";
        const std::string text =
            "1 1 2 2 1 " + first + " " + last + "\n" + first + " " + last + "\n1 0 -1 -1\n1 1 0 0\n1 -1 0 0\n";
        const Read r = read("t.shc", text);
        ASSERT_TRUE(r.ok) << first << ": " << r.error;
        EXPECT_EQ(r.model.first_year, std::strtod(first.c_str(), nullptr)) << first;
        EXPECT_EQ(r.model.last_year, 1e9);
    }
}

// The reader is integer code: the caller's floating-point flags stay as
// they were, through a reading, the dates' roundings and a refusal.
TEST(Coefficients, FloatingPointFlagsUntouched) {
    const std::string igrf(builtin_model_text("igrf14"));
    const std::string cof = with(COF, "2025.0", "2044.43");
    const std::string refused = with(COF, "-1410.8", "1e10");
    std::feclearexcept(FE_ALL_EXCEPT);
    ModelData model;
    std::string error;
    const bool read_igrf = read_coefficients("t.shc", igrf, model, error);
    const bool read_cof = read_coefficients("t.COF", cof, model, error);
    const bool read_refused = read_coefficients("t.COF", refused, model, error);
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(read_igrf && read_cof && !read_refused) << error;
    EXPECT_EQ(raised, 0);
}

// ---- refusals ----

struct Refusal {
    const char* what;
    const char* path;
    std::string text;
    std::string error;
};

void expect_refused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        ModelData model;
        model.name = "before";
        std::string error;
        EXPECT_FALSE(read_coefficients(c.path, c.text, model, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(model.name, "before") << c.what << ": the model changed on a refusal";
        EXPECT_TRUE(model.sets.empty()) << c.what;
    }
}

TEST(Coefficients, ShcRefusals) {
    const std::string tail = ": the dipole frame of a date needs it nonzero";
    expect_refused({
        {"empty", "t.shc", "", "t.shc: the file is empty"},
        {"blanks only", "t.shc", " \n\t\r\n\n", "t.shc: the file is empty"},
        {"a byte-order mark only", "t.shc", "\xEF\xBB\xBF\n", "t.shc: the file is empty"},
        {"comments only", "t.shc", "# one\n# two\n",
         "t.shc: no header line (nmin nmax ntimes spline_order nstep start end), only comments"},
        {"a header short", "t.shc", with(SHC, "1 2 2 2 1 2000.0 2005.0", "1 2 2 2 2000.0 2005.0"),
         "t.shc:2: the header has 6 fields where its 7 are expected: nmin nmax ntimes spline_order nstep start end"},
        {"a header long", "t.shc", with(SHC, "2000.0 2005.0\n 2000.0", "2000.0 2005.0 1\n 2000.0"),
         "t.shc:2: the header has 8 fields where its 7 are expected: nmin nmax ntimes spline_order nstep start end"},
        {"a .COF file", "t.shc", std::string(COF),
         "t.shc:1: the header has 3 fields where its 7 are expected: nmin nmax ntimes spline_order nstep start end"},
        {"nmin not 1", "t.shc", with(SHC, "1 2 2 2 1", "2 2 2 2 1"),
         "t.shc:2: nmin is 2: a model's coefficients must begin at degree 1"},
        {"nmin a decimal", "t.shc", with(SHC, "1 2 2 2 1", "1.0 2 2 2 1"),
         "t.shc:2: \"1.0\", the header's nmin, is not an integer"},
        {"nmax 0", "t.shc", with(SHC, "1 2 2 2 1", "1 0 2 2 1"), "t.shc:2: nmax is 0: the degree must be 1 ... 200"},
        {"nmax over the largest degree", "t.shc", with(SHC, "1 2 2 2 1", "1 201 2 2 1"),
         "t.shc:2: nmax is 201: the degree must be 1 ... 200"},
        {"spline order 1", "t.shc", with(SHC, "1 2 2 2 1", "1 2 2 1 1"),
         "t.shc:2: the spline order is 1: only order 2, linear between the epochs, is read"},
        {"spline order 4", "t.shc", with(SHC, "1 2 2 2 1", "1 2 2 4 1"),
         "t.shc:2: the spline order is 4: only order 2, linear between the epochs, is read"},
        {"one epoch", "t.shc", with(SHC, "1 2 2 2 1", "1 2 1 2 1"),
         "t.shc:2: ntimes is 1: a model linear between its epochs needs 2 or more of them"},
        {"nstep 0", "t.shc", with(SHC, "1 2 2 2 1", "1 2 2 2 0"),
         "t.shc:2: nstep is 0: a positive integer is expected"},
        {"a start not a number", "t.shc", with(SHC, "1 2 2 2 1 2000.0", "1 2 2 2 1 2000,0"),
         "t.shc:2: \"2000,0\", the header's start, is not a number: a decimal such as -29403.41 or 1.5e3 is "
         "expected"},
        {"fewer epochs than ntimes", "t.shc", with(SHC, "\n 2000.0 2005.0", "\n 2000.0"),
         "t.shc:3: the line of epochs has 1 where the header announces 2"},
        {"more epochs than ntimes", "t.shc", with(SHC, "\n 2000.0 2005.0", "\n 2000.0 2005.0 2010.0"),
         "t.shc:3: the line of epochs has 3 where the header announces 2"},
        {"an epoch not a number", "t.shc", with(SHC, "\n 2000.0 2005.0", "\n 2000.0 2005.O"),
         "t.shc:3: \"2005.O\", epoch 2, is not a number: a decimal such as -29403.41 or 1.5e3 is expected"},
        {"epochs decreasing", "t.shc", with(SHC, "\n 2000.0 2005.0", "\n 2005.0 2000.0"),
         "t.shc:3: epoch 2, 2000.0, is not after 2005.0: the epochs must increase"},
        {"epochs equal", "t.shc", with(SHC, "\n 2000.0 2005.0", "\n 2000.0 2000"),
         "t.shc:3: epoch 2, 2000.0, is not after 2000.0: the epochs must increase"},
        {"a start not the first epoch", "t.shc", with(SHC, "1 2 2 2 1 2000.0", "1 2 2 2 1 1999.5"),
         "t.shc:2: the header's start 1999.5 is not the first epoch, 2000.0"},
        {"an end not the last epoch", "t.shc", with(SHC, "2000.0 2005.0\n 2000.0", "2000.0 2010.0\n 2000.0"),
         "t.shc:2: the header's end 2010.0 is not the last epoch, 2005.0"},
        {"no epochs", "t.shc", std::string(SHC.substr(0, SHC.find("\n 2000.0") + 1)),
         "t.shc: no line of epochs after the header (line 2)"},
        {"no coefficients", "t.shc", std::string(SHC.substr(0, SHC.find("1 0 "))),
         "t.shc: no coefficients after the epochs (line 3)"},
        {"a short row", "t.shc", with(SHC, "2 1 3000 2990", "2 1 3000"),
         "t.shc:8: a short row: 3 numbers where n, m and the 2 values of the epochs are expected (4)"},
        {"a long row", "t.shc", with(SHC, "2 1 3000 2990", "2 1 3000 2990 2980"),
         "t.shc:8: a long row: 5 numbers where n, m and the 2 values of the epochs are expected (4)"},
        {"a letter in a value", "t.shc", with(SHC, "2 1 3000 2990", "2 1 3000 29x0"),
         "t.shc:8: \"29x0\", the value of g(2,1) at 2005.0, is not a number: a decimal such as -29403.41 or "
         "1.5e3 is expected"},
        {"a letter in n", "t.shc", with(SHC, "2 1 3000 2990", "2a 1 3000 2990"),
         "t.shc:8: \"2a\", n, is not an integer"},
        {"m a decimal", "t.shc", with(SHC, "2 1 3000 2990", "2 1.0 3000 2990"),
         "t.shc:8: \"1.0\", m, is not an integer"},
        {"n over nmax", "t.shc", std::string(SHC) + "3 0 1 1\n", "t.shc:12: n is 3, over the header's nmax 2"},
        {"n 0", "t.shc", with(SHC, "2 1 3000 2990", "0 0 3000 2990"), "t.shc:8: n is 0: degrees begin at 1"},
        {"n negative", "t.shc", with(SHC, "2 1 3000 2990", "-1 0 3000 2990"), "t.shc:8: n is -1: degrees begin at 1"},
        {"m over n", "t.shc", with(SHC, "1 1 -2000", "1 2 -2000"), "t.shc:5: m is 2, over n 1"},
        {"|m| over n", "t.shc", with(SHC, "1 -1 5000", "1 -2 5000"), "t.shc:6: |m| is 2, over n 1"},
        {"a duplicate", "t.shc", with(SHC, "2 2 1600 1590", "2 1 1600 1590"),
         "t.shc:10: a second row of g(2,1): its first is line 8"},
        {"a duplicate h", "t.shc", with(SHC, "2 -2 -600", "2 -1 -600"),
         "t.shc:11: a second row of h(2,1): its first is line 9"},
        {"a row missing", "t.shc", with(SHC, "2 -1 -3000 -2990\n", ""),
         "t.shc: no row of h(2,1) (n 2, m -1): the file is incomplete or truncated; every g(n,m) and h(n,m) up "
         "to nmax 2 needs its row"},
        {"the last row missing", "t.shc", with(SHC, "2 -2 -600 -590\n", ""),
         "t.shc: no row of h(2,2) (n 2, m -2): the file is incomplete or truncated; every g(n,m) and h(n,m) up "
         "to nmax 2 needs its row"},
        {"no line end", "t.shc", std::string(SHC.substr(0, SHC.size() - 1)),
         "t.shc:11: the last row has no line end: the file seems truncated (a complete .shc file ends its last "
         "line)"},
        {"a value over 1e9", "t.shc", with(SHC, "2 2 1600 1590", "2 2 1600 2e9"),
         "t.shc:10: \"2e9\", the value of g(2,2) at 2005.0, exceeds 10^9 in magnitude: no main field comes near "
         "10^9 nT, and the error bounds of the evaluation assume none does"},
        {"g(1,0) zero", "t.shc", with(SHC, "1 0 -30000 -29990", "1 0 -30000 0.0"),
         "t.shc:4: g(1,0) vanishes at 2005.0" + tail},
        {"g(1,0) changing sign", "t.shc", with(SHC, "1 0 -30000 -29990", "1 0 -30000 0.1"),
         "t.shc:4: g(1,0) vanishes between 2000.0 and 2005.0, where it changes sign (-30000.0 to 0.1)" + tail},
        {"a line too long", "t.shc", with(SHC, "# A test model", "#" + std::string(70000, ' ')),
         "t.shc:1: a line of 70001 bytes, longer than the 65536 a coefficient file's line may have"},
        {"neither format", "model", "hello world\n",
         "model:1: neither a .shc header (nmin nmax ntimes spline_order nstep start end) nor a .COF header (epoch "
         "name date), and the file's name ends in neither .shc nor .COF"},
        {"neither format after a blank line", "model", "\n 1 2 3\n",
         "model:2: neither a .shc header (nmin nmax ntimes spline_order nstep start end) nor a .COF header (epoch "
         "name date), and the file's name ends in neither .shc nor .COF"},
    });
}

TEST(Coefficients, CofRefusals) {
    const std::string tail = ": the dipole frame of a date needs it nonzero";
    expect_refused({
        {"empty", "t.COF", "", "t.COF: the file is empty"},
        {"blanks only", "t.COF", "\r\n \n", "t.COF: the file is empty"},
        {"an epoch not a number", "t.COF", with(COF, "    2025.0  ", "    TEST  "),
         "t.COF:1: \"TEST\", the header's epoch, is not a number: a decimal such as -29403.41 or 1.5e3 is "
         "expected"},
        {"an epoch only", "t.COF", with(COF, "            TEST-2025     01/01/2025", ""),
         "t.COF:1: the header has its epoch only, where epoch, model name and date are expected"},
        {"no header", "t.COF", with(COF, "    2025.0            TEST-2025     01/01/2025\n", ""),
         "t.COF:1: the header's second field, \"0\", is a number where the model's name is expected (epoch name "
         "date): is the header missing?"},
        {"a short row", "t.COF", with(COF, "  -27.7", ""),
         "t.COF:5: a short row: 5 numbers where n m g h g' h' are expected (6)"},
        {"a long row", "t.COF", with(COF, "  -27.7", "  -27.7 0.0"),
         "t.COF:5: a long row: 7 numbers where n m g h g' h' are expected (6)"},
        {"a letter in a rate", "t.COF", with(COF, "  -27.7", "  -27.7h"),
         "t.COF:5: \"-27.7h\", the rate of h(2,1), is not a number: a decimal such as -29403.41 or 1.5e3 is "
         "expected"},
        {"n 0", "t.COF", with(COF, "  2  1    2951.1", "  0  1    2951.1"), "t.COF:5: n is 0: degrees begin at 1"},
        {"n over the largest degree", "t.COF", with(COF, "  2  1    2951.1", "  201  1    2951.1"),
         "t.COF:5: n is 201, over the largest degree read, 200"},
        {"m negative", "t.COF", with(COF, "  2  1    2951.1", "  2  -1    2951.1"),
         "t.COF:5: m is -1: a .COF row's m is 0 ... n"},
        {"m over n", "t.COF", with(COF, "  2  1    2951.1", "  1  2    2951.1"), "t.COF:5: m is 2, over n 1"},
        {"a duplicate", "t.COF", with(COF, "  2  1    2951.1", "  1  1    2951.1"),
         "t.COF:5: a second row of (n, m) = (1,1): its first is line 3"},
        {"a row missing", "t.COF", with(COF, "  2  1    2951.1   -3133.6       -5.2      -27.7\n", ""),
         "t.COF: no row of (n, m) = (2,1), below the file's degree 2: the file is incomplete; every (n, m) up to "
         "the degree needs its row"},
        {"a degree missing", "t.COF", with(COF, "  2  2 ", "  3  3 "),
         "t.COF: no row of (n, m) = (2,2), below the file's degree 3: the file is incomplete; every (n, m) up to "
         "the degree needs its row"},
        {"h of m 0", "t.COF", with(COF, "  2  0   -2556.6       0.0", "  2  0   -2556.6       0.1"),
         "t.COF:4: h(2,0) or its rate is not 0: h(n,0) has no meaning, and its row holds 0 for both"},
        {"the rate of h of m 0", "t.COF", with(COF, "-11.6        0.0", "-11.6        -0.1"),
         "t.COF:4: h(2,0) or its rate is not 0: h(n,0) has no meaning, and its row holds 0 for both"},
        {"no closing line", "t.COF", std::string(COF.substr(0, COF.size() - 98)),
         "t.COF: no closing line of 9s after the last row (line 6): the file is truncated"},
        {"no closing line nor line end", "t.COF", std::string(COF.substr(0, COF.size() - 99)),
         "t.COF: no closing line of 9s after the last row (line 6): the file is truncated"},
        {"a row after the closing lines", "t.COF", std::string(COF) + "  3  0  1.0  0.0  0.0  0.0\n",
         "t.COF:9: a line after the closing line of 9s"},
        {"a closing line of 8s", "t.COF",
         with(COF.substr(0, COF.size() - 49), "999999999999999999999999999999999999999999999999", "888"),
         "t.COF:7: a short row: 1 number where n m g h g' h' are expected (6)"},
        {"no coefficients", "t.COF", std::string(COF.substr(0, COF.find('\n') + 1)),
         "t.COF: no coefficients after the header (line 1)"},
        {"no coefficients before the closing line", "t.COF",
         std::string(COF.substr(0, COF.find('\n') + 1)) + "9999999999\n",
         "t.COF:2: no coefficients before the closing line of 9s"},
        {"a value over 1e9 at the end", "t.COF",
         with(COF, "1649.3    -815.1       -8.0", "999999990    -815.1       3"),
         "t.COF:6: g(2,2) reaches 1000000005.0 at 2030.0, five years after the epoch, and exceeds 10^9 in "
         "magnitude: no main field comes near 10^9 nT, and the error bounds of the evaluation assume none does"},
        {"h over 1e9 at the end", "t.COF", with(COF, "-815.1       -8.0       -2.1", "-1e9       -8.0       -0.1"),
         "t.COF:6: h(2,2) reaches -1000000000.5 at 2030.0, five years after the epoch, and exceeds 10^9 in "
         "magnitude: no main field comes near 10^9 nT, and the error bounds of the evaluation assume none does"},
        {"g(1,0) zero", "t.COF", with(COF, "-29351.8       0.0       12.0", "0       0.0       12.0"),
         "t.COF:2: g(1,0) vanishes at the epoch 2025.0" + tail},
        {"g(1,0) zero at the end", "t.COF", with(COF, "-29351.8       0.0       12.0", "-60       0.0       12.0"),
         "t.COF:2: g(1,0) vanishes at 2030.0, five years after the epoch" + tail},
        {"g(1,0) changing sign", "t.COF", with(COF, "-29351.8       0.0       12.0", "-50       0.0       12.0"),
         "t.COF:2: g(1,0) vanishes between 2025.0 and 2030.0, where it changes sign (-50.0 to 10.0)" + tail},
        {"an epoch too long for its end", "t.COF", with(COF, "2025.0", "900719925.4740991"),
         "t.COF:1: the epoch 900719925.4740991 has too many digits for five years after it, the end of the model, "
         "to be kept exactly"},
        {"a line too long", "t.COF", with(COF, "TEST-2025", "TEST-2025" + std::string(70000, 'x')),
         "t.COF:1: a line of 70046 bytes, longer than the 65536 a coefficient file's line may have"},
    });
}

TEST(Coefficients, FileTooLarge) {
    const std::string text = std::string(SHC) + std::string((std::size_t{16} << 20) - SHC.size() + 1, '\n');
    expect_refused(
        {{"over 16 MiB", "t.shc", text, "t.shc: 16777217 bytes, more than the 16 MiB a coefficient file may have"}});
    EXPECT_TRUE(read("t.shc", std::string(SHC) + std::string((std::size_t{16} << 20) - SHC.size(), '\n')).ok);
}

// ---- damaged copies of the real files ----

// Every copy of a real file cut short is refused, but for a .COF cut within
// its closing lines, whose coefficients are whole: that one reads as the
// file does.
TEST(Coefficients, TruncatedFilesRefused) {
    for (const char* name : {"igrf14", "wmm2025"}) {
        const std::string_view text = builtin_model_text(name);
        const std::string path = std::string_view(name) == "igrf14" ? "t.shc" : "t.COF";
        const std::size_t closing = std::string_view(name) == "igrf14" ? text.size() : text.find("\n9") + 1;
        // Every length near the ends, and a sample between.
        for (std::size_t length = 0; length < text.size(); ++length) {
            if (length > 600 && length + 600 < text.size() && length % 31 != 0) continue;
            const Read r = read(path, text.substr(0, length));
            if (length < closing) {
                EXPECT_FALSE(r.ok) << name << " cut at " << length;
                EXPECT_TRUE(r.error.starts_with(path + ":")) << r.error;
            } else if (r.ok) {
                expect_same(r.model, *builtin_model(name), std::string(name) + " cut within its closing lines");
            }
        }
    }
}

// Bytes changed at random: refused or read, never a crash, and a refusal
// always says where.
TEST(Coefficients, DamagedFilesNeverCrash) {
    std::mt19937 random(7);
    const std::string bytes = "0123456789 \t\r\n.-+eE#9x\xFF";
    for (const char* name : {"igrf14", "wmm2025"}) {
        const std::string path = std::string_view(name) == "igrf14" ? "t.shc" : "t.COF";
        for (int i = 0; i < 300; ++i) {
            std::string text(builtin_model_text(name));
            for (int k = 0; k < 3; ++k) text[random() % text.size()] = bytes[random() % bytes.size()];
            const Read r = read(path, text);
            if (!r.ok) {
                EXPECT_TRUE(r.error.starts_with(path + ":")) << r.error;
            }
        }
    }
}

}  // namespace
}  // namespace magstation::detail
