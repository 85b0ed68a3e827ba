// The index run's two orders over names held back to back, against a plain reference: the
// byte-wise order by comparisons, and the processing order by each name's number (highest
// first, equal numbers in descending byte-wise order).
#include "get_matches/index/processing_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "get_matches/common/failure.hpp"

namespace kinview {
namespace {

// Names lie end to end in one buffer, and `starts` has one entry more than there are names: name i
// runs from starts[i] to starts[i + 1]. The names "7", "x" and "12" give the text "7x12" and the
// starts 0, 1, 2, 4.
struct HeldNames {
    std::string text;
    std::vector<std::uint64_t> starts{0};

    explicit HeldNames(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            text += name;
            starts.push_back(text.size());
        }
    }
    // The table is built from pointers into this object's own buffers, so the object has to
    // outlive it. `starts` begins with a 0 and is never empty, so the count cannot wrap below
    // zero.
    NameTable table() const { return {text.data(), starts.data(), starts.size() - 1}; }
};

// `candidates` holds indexes into the names by byte-wise rank, while `order` holds ranks, not name
// indexes. For "9", "10", "2" the candidates are 1, 2, 0 and the numbers by rank are 10, 2, 9, so
// the order is 0, 2, 1.
void expect_reference_orders(const std::vector<std::string>& names) {
    const HeldNames held(names);
    const NameOrder got = order_names(held.table());
    const std::size_t n = names.size();
    std::vector<std::uint32_t> candidates(n);
    std::iota(candidates.begin(), candidates.end(), 0u);
    std::sort(candidates.begin(), candidates.end(),
              [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    // This has to stop the check on a wrong count, because std::equal below reads n entries of the
    // result without knowing its length.
    ASSERT_EQ(got.count, n);
    EXPECT_TRUE(std::equal(candidates.begin(), candidates.end(), got.candidates.data));
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // A lone name need not be a number, and the comparison below dereferences the parsed number,
    // so it must not be reached for such a name.
    if (n >= 2) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::uint64_t x = *ord_id_number(names[candidates[a]]);
            const std::uint64_t y = *ord_id_number(names[candidates[b]]);
            // "07" sorts before "7" byte-wise but has the same number, so the higher rank, that of
            // "7", comes first.
            return x != y ? x > y : a > b;
        });
    }
    EXPECT_TRUE(std::equal(order.begin(), order.end(), got.order.data));
}

// Up to `count` distinct names from `make(generator)`, shuffled.
template <class Make>
std::vector<std::string> distinct_names(std::size_t count, Make make) {
    // The seed is the requested count, so a case draws the same names on every run.
    std::mt19937_64 generator(count);
    std::vector<std::string> names;
    while (names.size() < count)
        names.push_back(make(generator));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Sorting served only to drop duplicates. Left sorted, the names would make the expected
    // candidates simply 0, 1, 2 and so on.
    std::shuffle(sorted.begin(), sorted.end(), generator);
    return sorted;
}

struct OrderCase {
    const char* name;
    std::vector<std::string> names;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class ProcessingOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ProcessingOrder, IsTheReferenceOrder) {
    expect_reference_orders(GetParam().names);
}

std::string digits(std::mt19937_64& generator, std::size_t length) {
    std::string out;
    for (std::size_t k = 0; k < length; ++k)
        out += static_cast<char>('0' + generator() % 10);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProcessingOrder,
    ::testing::Values(
        OrderCase{.name = "None", .names = {}},
        OrderCase{.name = "OneThatIsNotANumber", .names = {"a picture"}},
        OrderCase{.name = "PlainNumbersOfEveryLength",
                  .names = distinct_names(3000,
                                          [](std::mt19937_64& g) {
                                              // At most 19 digits are drawn, and the largest such
                                              // number is below 2^64, so none overflows. A leading
                                              // zero becomes 1, except in the single digit "0".
                                              std::string d = digits(g, 1 + g() % 19);
                                              if (d.size() > 1 && d[0] == '0') d[0] = '1';
                                              return d;
                                          })},
        OrderCase{.name = "PlusSignsAndLeadingZerosBesidePlainNumbers",
                  .names = distinct_names(3000,
                                          [](std::mt19937_64& g) {
                                              // Different spellings of one number, such as "7",
                                              // "+7" and "007", produce the ties that the second
                                              // sort rule decides.
                                              const char* signs[] = {"", "+", "0", "00", "+0"};
                                              return signs[g() % 5] + digits(g, 1 + g() % 6);
                                          })},
        OrderCase{.name = "NumbersTooLargeToShareAKeyWithAPosition",
                  .names = distinct_names(
                      2000, [](std::mt19937_64& g) { return "1000000000000000" + digits(g, 4); })},
        OrderCase{.name = "ManyNamesSharingTheirFirstBytes",
                  .names = distinct_names(
                      70000, [](std::mt19937_64& g) { return "100" + digits(g, 2 + g() % 9); })},
        OrderCase{.name = "NamesLongerThanTheirKeys",
                  .names = distinct_names(1000,
                                          [](std::mt19937_64& g) {
                                              return "12345678901234" + digits(g, 1 + g() % 5);
                                          })}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(ProcessingOrderFailures, NameTheFirstNameInByteWiseOrderThatIsNotANumber) {
    // Byte-wise the names run "+", "-1", "12", "5", "7", "x". The input has "x" before "+", so a
    // check in input order would report the wrong name.
    const HeldNames held({"7", "x", "12", "+", "-1", "5"});
    try {
        order_names(held.table());
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure_report(failure), "Ord ID is not a number: \"+\"");
    }
}

}  // namespace
}  // namespace kinview
