// The C interface's dated models through the shared library: opening by name
// or path and the reasons of a failure, cut to the caller's buffer; points
// one by one and in arrays on any number of threads, bit for bit and fault
// for fault the C++ API's; refusals, a NULL model, one model shared by
// threads, decimal years; and a plain C program that opens, computes and
// closes.
#include "support/child.hpp"

#include "magstation.h"
#include "magstation/models.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Takes the C++ FieldModel as the reference: each point is computed through it into a fault number
// or 11 floats, and the C calls must give the same, singly, in arrays, from several threads and
// from a separate C program. Output structs start out filled with a byte pattern, so that a write
// on a fault or past the count shows. A model opened through the C interface belongs to the test,
// which closes it after its last use and, where threads share it, after they are joined.
const std::string C_MODEL_USER = MAGSTATION_BINARY_DIR "/tests/capi/c_model_user";
constexpr const char* BUILTIN_MODELS[] = {"igrf14", "wmm2025"};
// The number of threads may change neither values, faults nor the returned count, so each array
// case is repeated over this list, 0 included.
constexpr unsigned THREAD_COUNTS[] = {0, 1, 3, 64};

// Two overloads by width: hex() prints floats through the 32-bit one, while decimal years and the
// C program's input use the 64-bit one.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The members stand in the argument order of the compute calls, which the brace-initialised tables
// below rely on.
struct Point {
    double lat, lon, height, year;
};

// Used in failure messages only. At the stream's default six digits, a point one step beyond an
// edge prints like the edge itself: nextafter(90.0, inf) shows as 90.
std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << p.lat << ", " << p.lon << " at " << p.height << " km in " << p.year;
}

// A point's values in the order of struct magstation_point.
std::vector<float> values_of(const magstation_point& p) {
    return {p.x_north, p.y_east, p.z_down, p.h, p.f_total, p.dec, p.dip, p.modip, p.fh, p.gm_lat, p.gm_long};
}
// Must keep the order of the overload above, because the two vectors are compared by position;
// swapping two entries here would set different quantities against each other.
std::vector<float> values_of(const magstation::FieldValues& v) {
    return {v.x_north.stored(), v.y_east.stored(), v.z_down.stored(), v.h.stored(),
            v.f_total.stored(), v.dec.stored(),    v.dip.stored(),    v.modip.stored(),
            v.fh.stored(),      v.gm_lat.stored(), v.gm_long.stored()};
}

// The same layout as print_point in c_model_user.c, so the strings can be compared directly: eight
// digits a value and a space before all but the first. 1.0f becomes 3f800000.
std::string hex(const std::vector<float>& values) {
    std::string line;
    char text[16];
    for (const float v : values) {
        std::snprintf(text, sizeof text, "%s%08x", line.empty() ? "" : " ", bits(v));
        line += text;
    }
    return line;
}

// What the C++ API gives for a point: the fault number of its refusal, as
// magstation.h numbers them, or 0 and the values.
struct Expected {
    // 0 means computed; with any other number, values stays empty.
    int fault = 0;
    std::vector<float> values;
};

Expected expected(const magstation::FieldModel& model, const Point& p) {
    const magstation::Result<magstation::FieldValues> r = model.compute(p.lat, p.lon, p.height, p.year);
    if (r) return {0, values_of(*r)};
    // Only refusals are numbered here, as 9000 plus the refusal, which makes the date's 9004. A
    // fault of another family would get a wrong number, so it is reported.
    EXPECT_EQ(r.fault().family(), magstation::Fault::Family::Refusal) << p;
    return {9000 + static_cast<int>(r.fault().refused()), {}};
}

// The caller gets a FieldModel object of its own, independent of the C handle that the tests open
// beside it.
magstation::FieldModel cpp_model(const char* name) {
    magstation::OpenedModel opened = magstation::field_model(name);
    EXPECT_TRUE(opened) << name << ": " << opened.error;
    return *opened.model;
}

// Random points over the model's whole range of dates and positions, its
// edges, and points just beyond them and not finite.
std::vector<Point> points(const magstation::FieldModel& model) {
    // The dates come from the model itself, so the same list of edges fits both built-in models.
    const double first = model.first_year(), last = model.last_year();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The first five points are accepted, edges included; the 13 after them must be refused.
    // nextafter moves by a single representable step, about 1.4e-14 at 90 degrees, so a range
    // check that is off by the smallest amount is caught.
    std::vector<Point> list = {
        {90.0, 0.0, 0.0, first},
        {-90.0, 123.0, 0.0, last},
        {0.0, -180.0, MAGSTATION_MODEL_HEIGHT_MIN_KM, first},
        {0.0, 360.0, MAGSTATION_MODEL_HEIGHT_MAX_KM, last},
        {40.0, 250.0, 0.3, (first + last) / 2},
        {40.0, 250.0, 0.3, std::nextafter(first, -inf)},
        {40.0, 250.0, 0.3, std::nextafter(last, inf)},
        {std::nextafter(90.0, inf), 0.0, 0.0, first},
        {0.0, std::nextafter(-180.0, -inf), 0.0, first},
        {0.0, std::nextafter(360.0, inf), 0.0, first},
        {0.0, 0.0, std::nextafter(MAGSTATION_MODEL_HEIGHT_MIN_KM, -inf), first},
        {0.0, 0.0, std::nextafter(MAGSTATION_MODEL_HEIGHT_MAX_KM, inf), first},
        {nan, 0.0, 0.0, first},
        {0.0, nan, 0.0, first},
        {0.0, 0.0, nan, first},
        {0.0, 0.0, 0.0, nan},
        {inf, 0.0, 0.0, first},
        {0.0, -inf, 0.0, first},
    };
    // The seed is fixed, so repeated calls for one model give the same list. The random points
    // follow the 18 fixed ones, and a test that shortens the list keeps those.
    std::mt19937_64 random(9004);
    std::uniform_real_distribution<double> lat(-90.0, 90.0), lon(-180.0, 360.0), height(-10.0, 40000.0),
        year(first, last);
    // Inside braces the draws happen from left to right, so each point takes its numbers in a
    // fixed order. All of these lie within the accepted ranges.
    for (int i = 0; i < 2000; ++i) list.push_back({lat(random), lon(random), height(random), year(random)});
    return list;
}

// A C struct filled with a pattern, to see that a fault leaves it alone.
magstation_point untouched() {
    // memset covers the struct's whole storage, so a later memcmp against the pattern is
    // meaningful for every byte.
    magstation_point p;
    std::memset(&p, 0xA5, sizeof p);
    return p;
}

const magstation_point UNTOUCHED = untouched();

TEST(CModel, OpensTheBuiltInNamesAndTellsWhyOthersFail) {
    for (const char* name : BUILTIN_MODELS) {
        char message[64];
        // Filled first, so that the empty string expected after a success must have been written
        // by the call.
        std::memset(message, 'x', sizeof message);
        magstation_model* model = magstation_model_open(name, message, sizeof message);
        EXPECT_NE(model, nullptr) << name;
        EXPECT_STREQ(message, "") << name;
        magstation_model_close(model);
        // No buffer for the message.
        model = magstation_model_open(name, nullptr, 0);
        EXPECT_NE(model, nullptr) << name;
        magstation_model_close(model);
    }
    // The reasons are the C++ API's.
    for (const char* name :
         {"", "igrf", "igrf13", "wmm2020", "/nonexistent/model.shc", "/nonexistent/WMM.COF", MAGSTATION_BINARY_DIR}) {
        // Near misses of the built-in names, paths that do not exist and a directory: the C++ call
        // supplies the reason to expect, so the wording is not repeated here.
        const magstation::OpenedModel opened = magstation::field_model(name);
        ASSERT_FALSE(opened) << name;
        ASSERT_FALSE(opened.error.empty()) << name;
        char message[512];
        EXPECT_EQ(magstation_model_open(name, message, sizeof message), nullptr) << name;
        // Compares contents, as one side is a std::string. At most 511 characters can arrive,
        // since the NUL takes the last byte.
        EXPECT_EQ(message, opened.error.substr(0, sizeof message - 1)) << name;
        EXPECT_EQ(magstation_model_open(name, nullptr, 0), nullptr) << name;
    }
    char message[64];
    // A NULL name has no counterpart in the C++ call, so its reason is spelled out.
    EXPECT_EQ(magstation_model_open(nullptr, message, sizeof message), nullptr);
    EXPECT_STREQ(message, "no model name");
    EXPECT_EQ(magstation_model_open(nullptr, nullptr, 0), nullptr);
    // Closing NULL must simply return, as free() does.
    magstation_model_close(nullptr);
}

// The reason is cut to the buffer and ended with a NUL; not one byte after
// it is written.
TEST(CModel, TheReasonIsCutToTheCallersBuffer) {
    const char* name = "no-such-model";
    const std::string reason = magstation::field_model(name).error;
    // Makes sure that the sizes 1, 2 and 8 below really cut the reason.
    ASSERT_GT(reason.size(), 8u);
    // Size 1 has room for the NUL alone, reason.size() loses the last character, one more fits
    // exactly, and two more leave a byte that must stay as it was.
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{2}, std::size_t{8}, reason.size(), reason.size() + 1, reason.size() + 2}) {
        // Eight bytes more than the call is told about, to catch a write past the size.
        std::vector<char> buffer(size + 8, 'x');
        EXPECT_EQ(magstation_model_open(name, buffer.data(), size), nullptr);
        // One byte is kept for the NUL. With size 8, seven characters are kept, the NUL is at
        // index 7, and from index 8 on the buffer must still hold 'x'.
        const std::size_t kept = std::min(size - 1, reason.size());
        EXPECT_EQ(std::string(buffer.data()), reason.substr(0, kept)) << size;
        for (std::size_t i = kept + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'x') << size << " at " << i;
    }
    // A size of 0 writes nothing, whatever the pointer.
    char byte = 'x';
    EXPECT_EQ(magstation_model_open(name, &byte, 0), nullptr);
    EXPECT_EQ(byte, 'x');
    // A success writes "" where there is room.
    char one = 'x';
    // Even a success needs its one byte here, to hold the empty string.
    magstation_model* model = magstation_model_open("igrf14", &one, 1);
    EXPECT_NE(model, nullptr);
    EXPECT_EQ(one, '\0');
    magstation_model_close(model);
}

TEST(CModel, PointsAgreeWithTheCppApiOneByOneAndInArrays) {
    for (const char* name : BUILTIN_MODELS) {
        const magstation::FieldModel cpp = cpp_model(name);
        magstation_model* model = magstation_model_open(name, nullptr, 0);
        ASSERT_NE(model, nullptr) << name;
        const std::vector<Point> list = points(cpp);
        std::vector<double> lat, lon, height, year;
        std::vector<Expected> want;
        std::size_t faulted = 0;
        // The array call takes one column for each coordinate, so the points are split up, with
        // the expected result kept at the same index.
        for (const Point& p : list) {
            lat.push_back(p.lat);
            lon.push_back(p.lon);
            height.push_back(p.height);
            year.push_back(p.year);
            want.push_back(expected(cpp, p));
            if (want.back().fault != 0) ++faulted;
        }
        EXPECT_GE(faulted, 13u) << name;  // the points beyond the edges
        // Most points must be computed; otherwise agreement could come from matching refusals
        // alone.
        EXPECT_LT(faulted, list.size() / 2) << name;
        long wrong = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            magstation_point out = untouched();
            const int fault =
                magstation_model_compute(model, list[i].lat, list[i].lon, list[i].height, list[i].year, &out);
            // A fault must leave the struct's pattern as it was; otherwise the 11 values must be
            // equal. They are compared as floats, so a NaN among them would count as wrong.
            const bool right = fault == want[i].fault && (fault != 0 ? std::memcmp(&out, &UNTOUCHED, sizeof out) == 0
                                                                     : values_of(out) == want[i].values);
            // Each mismatch is counted, but only the first five are printed.
            if (!right && ++wrong <= 5)
                ADD_FAILURE() << name << " " << list[i] << ": fault " << fault << " " << hex(values_of(out))
                              << ", want " << want[i].fault << " " << hex(want[i].values);
        }
        EXPECT_EQ(wrong, 0) << name;
        for (const unsigned threads : THREAD_COUNTS) {
            // One element more than is passed as the count, to show a write past the end.
            std::vector<magstation_point> out(list.size() + 1, untouched());
            std::vector<int> faults(list.size() + 1, -1);
            // The call returns how many points faulted, which must match the reference on every
            // number of threads.
            EXPECT_EQ(magstation_model_compute_array(model, list.size(), lat.data(), lon.data(), height.data(),
                                                     year.data(), out.data(), faults.data(), threads),
                      faulted)
                << name << " on " << threads;
            long differing = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const bool right =
                    faults[i] == want[i].fault && (faults[i] != 0 ? std::memcmp(&out[i], &UNTOUCHED, sizeof out[i]) == 0
                                                                  : values_of(out[i]) == want[i].values);
                if (!right && ++differing <= 5) ADD_FAILURE() << name << " on " << threads << ": " << list[i];
            }
            EXPECT_EQ(differing, 0) << name << " on " << threads;
            // Nothing beyond count.
            EXPECT_EQ(faults.back(), -1);
            EXPECT_EQ(std::memcmp(&out.back(), &UNTOUCHED, sizeof out.back()), 0);
        }
        magstation_model_close(model);
    }
}

// The ranges the models accept, both ends included, and the fault of each
// refusal: the date's, or the position's.
TEST(CModel, RefusalsHaveTheirFaultNumbers) {
    EXPECT_EQ(MAGSTATION_FAULT_DATE, 9004);
    EXPECT_EQ(MAGSTATION_FAULT_POSITION, 9005);
    EXPECT_EQ(MAGSTATION_MODEL_HEIGHT_MIN_KM, -1000.0);
    EXPECT_EQ(MAGSTATION_MODEL_HEIGHT_MAX_KM, 1000000.0);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* model;
        Point point;
        int fault;
    };
    // A bad date and a bad position have separate faults, and each refused row breaks one rule
    // only. Longitude 720 is refused rather than wrapped round, unlike the single station call,
    // which takes longitudes up to 540 in its test. A NaN or infinite date counts as a date
    // outside the model.
    const Case cases[] = {
        {"igrf14", {40.0, 250.0, 0.0, 1900.0}, 0},
        {"igrf14", {40.0, 250.0, 0.0, 2030.0}, 0},
        {"igrf14", {40.0, 250.0, 0.0, 1899.999}, MAGSTATION_FAULT_DATE},
        {"igrf14", {40.0, 250.0, 0.0, 2030.001}, MAGSTATION_FAULT_DATE},
        {"igrf14", {40.0, 250.0, 0.0, -inf}, MAGSTATION_FAULT_DATE},
        {"wmm2025", {40.0, 250.0, 0.0, 2025.0}, 0},
        {"wmm2025", {40.0, 250.0, 0.0, 2030.0}, 0},
        {"wmm2025", {40.0, 250.0, 0.0, 2024.99}, MAGSTATION_FAULT_DATE},
        {"wmm2025", {40.0, 250.0, 0.0, 2030.01}, MAGSTATION_FAULT_DATE},
        {"wmm2025", {40.0, 250.0, 0.0, inf}, MAGSTATION_FAULT_DATE},
        {"wmm2025", {40.0, 250.0, 0.0, std::numeric_limits<double>::quiet_NaN()}, MAGSTATION_FAULT_DATE},
        {"wmm2025", {90.0, -180.0, -1000.0, 2026.0}, 0},
        {"wmm2025", {-90.0, 360.0, 1000000.0, 2026.0}, 0},
        {"wmm2025", {90.01, 0.0, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {-90.01, 0.0, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, -180.01, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, 360.01, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, 720.0, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, 0.0, -1000.01, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, 0.0, 1000000.1, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, 0.0, -6371.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {inf, 0.0, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, -inf, 0.0, 2026.0}, MAGSTATION_FAULT_POSITION},
        {"wmm2025", {0.0, 0.0, inf, 2026.0}, MAGSTATION_FAULT_POSITION},
    };
    for (const Case& c : cases) {
        // Opened anew for each row, so no row depends on calls made before it.
        magstation_model* model = magstation_model_open(c.model, nullptr, 0);
        ASSERT_NE(model, nullptr);
        magstation_point out = untouched();
        const Point& p = c.point;
        EXPECT_EQ(magstation_model_compute(model, p.lat, p.lon, p.height, p.year, &out), c.fault)
            << c.model << " " << p;
        if (c.fault != 0) {
            // A refusal must leave the caller's struct untouched.
            EXPECT_EQ(std::memcmp(&out, &UNTOUCHED, sizeof out), 0) << p;
            EXPECT_STREQ(magstation_fault_code(c.fault), c.fault == MAGSTATION_FAULT_DATE ? "E0004" : "E0005");
        }
        magstation_model_close(model);
    }
    EXPECT_STREQ(magstation_fault_text(MAGSTATION_FAULT_DATE), "date outside the model");
    EXPECT_STREQ(magstation_fault_text(MAGSTATION_FAULT_POSITION), "position not finite or out of range");
}

// A NULL model is an invalid operation: the one call returns it and leaves
// the output alone, the array call gives it to every point.
TEST(CModel, ANullModelIsAnInvalidOperation) {
    magstation_point out = untouched();
    EXPECT_EQ(magstation_model_compute(nullptr, 40.0, 250.0, 0.0, 2026.0, &out), MAGSTATION_FAULT_INVALID);
    EXPECT_EQ(std::memcmp(&out, &UNTOUCHED, sizeof out), 0);
    // The third latitude is out of range, yet its fault below is the invalid operation and not the
    // position's: a missing model is noticed before the point is looked at.
    const double lat[] = {40.0, 0.0, 95.0}, lon[] = {250.0, 0.0, 0.0}, height[] = {0.0, 0.0, 0.0},
                 year[] = {2026.0, 2026.0, 2026.0};
    // The fourth struct and fault are past the count of 3 and must keep their starting contents.
    magstation_point many[4] = {untouched(), untouched(), untouched(), untouched()};
    int faults[4] = {-1, -1, -1, -1};
    for (const unsigned threads : THREAD_COUNTS) {
        EXPECT_EQ(magstation_model_compute_array(nullptr, 3, lat, lon, height, year, many, faults, threads), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(faults[i], MAGSTATION_FAULT_INVALID) << i;
        EXPECT_EQ(faults[3], -1);
        // With no model there is nothing to compute, so all four structs keep the pattern,
        // whatever the number of threads.
        for (const magstation_point& p : many) EXPECT_EQ(std::memcmp(&p, &UNTOUCHED, sizeof p), 0);
    }
    // No points: nothing is read or written, whatever the pointers.
    EXPECT_EQ(magstation_model_compute_array(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0u);
    // The same empty call with a model open, so that the result does not hang on the NULL model.
    magstation_model* model = magstation_model_open("igrf14", nullptr, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(magstation_model_compute_array(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0u);
    magstation_model_close(model);
}

// One model, opened once, computed with from eight threads at once, each
// calling the one point call and the array call: every thread gets the
// same values.
TEST(CModel, OneModelIsSharedByThreads) {
    const magstation::FieldModel cpp = cpp_model("igrf14");
    magstation_model* model = magstation_model_open("igrf14", nullptr, 0);
    ASSERT_NE(model, nullptr);
    const std::vector<Point> list = points(cpp);
    std::vector<double> lat, lon, height, year;
    for (const Point& p : list) {
        lat.push_back(p.lat);
        lon.push_back(p.lon);
        height.push_back(p.height);
        year.push_back(p.year);
    }
    // Computed on one thread before the others start, and only read after that. Refused points
    // keep the pattern, which lets the threads compare whole structs for them too.
    std::vector<magstation_point> reference(list.size(), untouched());
    std::vector<int> reference_faults(list.size());
    magstation_model_compute_array(model, list.size(), lat.data(), lon.data(), height.data(), year.data(),
                                   reference.data(), reference_faults.data(), 1);
    constexpr int THREADS = 8;
    // Each thread counts in its own element, so no lock is needed, and the counts are read after
    // the threads are joined.
    std::vector<int> differing(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value, since the loop changes its own t while the threads run; the
        // model, columns and reference are shared by reference.
        threads.emplace_back([&, t] {
            std::vector<magstation_point> out(list.size(), untouched());
            std::vector<int> faults(list.size());
            // Even threads ask for 0 and odd ones for 2, so array calls with different thread
            // counts overlap on the same model.
            magstation_model_compute_array(model, list.size(), lat.data(), lon.data(), height.data(), year.data(),
                                           out.data(), faults.data(), t % 2 == 0 ? 0 : 2);
            for (std::size_t k = 0; k < list.size(); ++k) {
                // Each thread visits every point once but starts 97 further on than the one
                // before: thread 3 begins at index 291. Different points are thus computed at the
                // same moment.
                const std::size_t i = (k + static_cast<std::size_t>(t) * 97) % list.size();
                magstation_point one = untouched();
                const int fault = magstation_model_compute(model, lat[i], lon[i], height[i], year[i], &one);
                if (fault != reference_faults[i] || faults[i] != reference_faults[i] ||
                    std::memcmp(&one, &reference[i], sizeof one) != 0 ||
                    std::memcmp(&out[i], &reference[i], sizeof one) != 0)
                    ++differing[static_cast<std::size_t>(t)];
            }
        });
    }
    // Joined first: the threads use the model, which is closed below, and write the counts read in
    // the next line.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(differing[static_cast<std::size_t>(t)], 0) << "thread " << t;
    magstation_model_close(model);
}

// The caller's rounding, its flags and (on x86-64) flushing of denormals
// change no bit of the values and come back as they were, as for every call
// of the header.
TEST(CModel, TheCallersFloatingPointStateGivesTheSameBitsAndComesBack) {
    const magstation::FieldModel cpp = cpp_model("igrf14");
    magstation_model* model = magstation_model_open("igrf14", nullptr, 0);
    ASSERT_NE(model, nullptr);
    std::vector<Point> list = points(cpp);
    // Keeps the 18 fixed points and the first 282 random ones, as the list is computed again for
    // each of six states.
    list.resize(300);
    std::vector<magstation_point> reference(list.size(), UNTOUCHED);
    std::vector<int> reference_faults(list.size());
    // The reference is taken before any state is changed, and the date below likewise.
    for (std::size_t i = 0; i < list.size(); ++i)
        reference_faults[i] =
            magstation_model_compute(model, list[i].lat, list[i].lon, list[i].height, list[i].year, &reference[i]);
    // These seconds have no exact binary form, so a rounding mode leaking into the calculation
    // could show in the last bit.
    const double year = magstation_decimal_year(2023, 5, 17, 12345.678);
    const auto read_state = [] { return std::make_pair(std::fegetround(), std::fetestexcept(FE_ALL_EXCEPT)); };
    // To nearest is left out, because the reference was computed with it.
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (const bool flags : {false, true}) {
            // Cleared for each round, so that flags left by earlier work are not mistaken for the
            // library's.
            std::feclearexcept(FE_ALL_EXCEPT);
            std::fesetround(mode);
            // Both directions are tested: flags already raised must survive the calls, and without
            // them the library's own inexact results must not appear in the caller's flags.
            if (flags) std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
#if defined(__x86_64__)
            // The standard functions do not reach the flushing bits, so the SSE control register
            // is read and written directly. mxcsr keeps the value to restore, flushing the one the
            // calls must give back.
            std::uint32_t mxcsr = 0, flushing = 0;
            __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
            flushing = mxcsr | 0x8040u;  // flush to zero, denormals are zero
            __asm__ volatile("ldmxcsr %0" ::"m"(flushing));
#endif
            const auto before = read_state();
            // The outputs are allocated anew for every state, so no result of an earlier round can
            // pass for this one's.
            std::vector<magstation_point> one(list.size(), UNTOUCHED), many(list.size(), UNTOUCHED);
            std::vector<int> one_faults(list.size()), many_faults(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                one_faults[i] =
                    magstation_model_compute(model, list[i].lat, list[i].lon, list[i].height, list[i].year, &one[i]);
            std::vector<double> lat, lon, height, when;
            for (const Point& p : list) {
                lat.push_back(p.lat);
                lon.push_back(p.lon);
                height.push_back(p.height);
                when.push_back(p.year);
            }
            magstation_model_compute_array(model, list.size(), lat.data(), lon.data(), height.data(), when.data(),
                                           many.data(), many_faults.data(), 3);
            const double date = magstation_decimal_year(2023, 5, 17, 12345.678);
            // Read directly after the last library call, before any check or message can raise
            // flags of its own.
            const auto after = read_state();
#if defined(__x86_64__)
            std::uint32_t mxcsr_after = 0;
            __asm__ volatile("stmxcsr %0" : "=m"(mxcsr_after));
            __asm__ volatile("ldmxcsr %0" ::"m"(mxcsr));
            // The mask keeps bits 6 to 15: both flushing bits, the exception masks and the
            // rounding. The raised flags in bits 0 to 5 are left to the comparison of after with
            // before.
            EXPECT_EQ(mxcsr_after & 0xFFC0u, flushing & 0xFFC0u) << mode;
#endif
            // The usual rounding and clear flags are put back before the checks, so that neither
            // they nor the next round run in the state under test.
            std::fesetround(FE_TONEAREST);
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT_EQ(after, before) << "rounding " << mode << (flags ? " with flags" : "");
            EXPECT_EQ(bits(date), bits(year)) << mode;
            long differing = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                // For a refused point only the fault number is compared; the bytes count where a
                // value was computed.
                if (one_faults[i] != reference_faults[i] || many_faults[i] != reference_faults[i] ||
                    (reference_faults[i] == 0 && (std::memcmp(&one[i], &reference[i], sizeof one[i]) != 0 ||
                                                  std::memcmp(&many[i], &reference[i], sizeof one[i]) != 0)))
                    ++differing;
            }
            EXPECT_EQ(differing, 0) << "rounding " << mode << (flags ? " with flags" : "");
        }
    }
    magstation_model_close(model);
}

TEST(CModel, DecimalYearIsTheCppApis) {
    struct Case {
        int year, month, day;
        double seconds;
    };
    // Ordinary dates, a leap day and the last second's end, beside dates the calendar does not
    // have and seconds outside a day. The C++ call decides which of them give NaN.
    const Case cases[] = {{2024, 7, 2, 0.0},   {2025, 12, 31, 86400.0}, {1900, 3, 1, 0.0}, {2000, 2, 29, 12345.5},
                          {2025, 2, 29, 0.0},  {2025, 13, 1, 0.0},      {0, 1, 1, 0.0},    {2025, 1, 1, -1.0},
                          {2025, 1, 1, 86401}, {2025, 4, 31, 0.0}};
    for (const Case& c : cases) {
        const double want = magstation::decimal_year(c.year, c.month, c.day, c.seconds);
        const double got = magstation_decimal_year(c.year, c.month, c.day, c.seconds);
        // A NaN equals nothing, itself included, so here only its being a NaN is asked for; the
        // other results must match bit for bit.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << c.year << "-" << c.month << "-" << c.day;
        else
            EXPECT_EQ(bits(got), bits(want)) << c.year << "-" << c.month << "-" << c.day;
    }
    // One value known by hand: 183 days of 2024's 366 have passed at the start of 2 July, which is
    // exactly half. The rows above would not notice an error shared by both interfaces.
    EXPECT_EQ(magstation_decimal_year(2024, 7, 2, 0.0), 2024.5);
}

// A C99 program opens a model, computes points with both calls and closes
// it; its values are the C++ API's. A name that is no model ends it with
// the reason.
TEST(CModel, APlainCProgramOpensComputesAndCloses) {
    const magstation::FieldModel cpp = cpp_model("wmm2025");
    const std::vector<Point> list = points(cpp);
    std::string input;
    for (const Point& p : list) {
        char line[80];
        // Bit patterns carry NaN, infinities and the one-step edges through text unchanged; 90.0
        // is sent as 4056800000000000. A line takes 68 characters and the NUL, which fits the 80.
        std::snprintf(line, sizeof line, "%016llx %016llx %016llx %016llx\n",
                      static_cast<unsigned long long>(bits(p.lat)), static_cast<unsigned long long>(bits(p.lon)),
                      static_cast<unsigned long long>(bits(p.height)), static_cast<unsigned long long>(bits(p.year)));
        input += line;
    }
    const auto run = magstation::testing::run_program(C_MODEL_USER, {"wmm2025"}, input);
    // Checked before the status, which stands for an exit code only when the program ended by
    // itself.
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream out(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    // The program's own verdict that its single calls and its array call on two threads gave the
    // same.
    EXPECT_EQ(line, "calls agree");
    long wrong = 0;
    for (const Point& p : list) {
        ASSERT_TRUE(std::getline(out, line));
        const Expected e = expected(cpp, p);
        // Rebuilds the line print_point writes, in the fault's form or the values' form.
        const std::string want = e.fault == 0
                                     ? hex(e.values)
                                     : "fault " + std::to_string(e.fault) + " " + magstation_fault_code(e.fault) + " " +
                                           magstation_fault_text(e.fault);
        if (line != want && ++wrong <= 5) ADD_FAILURE() << p << ":\n  got  " << line << "\n  want " << want;
    }
    EXPECT_EQ(wrong, 0);
    // Nothing may follow the last point, so the program printed one line for each point and no
    // more.
    EXPECT_FALSE(std::getline(out, line));

    // The program opens its model before it reads any input, so the points sent along are not
    // looked at.
    const auto refused = magstation::testing::run_program(C_MODEL_USER, {"wmm2020"}, input);
    EXPECT_TRUE(refused.exited);
    EXPECT_EQ(refused.status, 1);
    // The program holds the reason in 256 bytes, so this equality also needs the full text to fit
    // there.
    EXPECT_EQ(refused.out, "no model: " + magstation::field_model("wmm2020").error + "\n");
}

}  // namespace
