// The grid's quantities are the library's catalogue: every one of them, in
// its order, with its name, unit, description, flags and member, and the
// names that --vars takes and its messages list.
#include "magstation/quantities.hpp"
#include "tools/grid/quantities.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace magstation::grid {
namespace {

TEST(GridQuantities, AreTheCatalogue) {
    const std::vector<Quantity>& all = all_quantities();
    ASSERT_EQ(all.size(), QUANTITY_COUNT);
    std::string names, list;
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i) {
        const magstation::Quantity& want = QUANTITIES[i];
        const Quantity& q = all[i];
        EXPECT_EQ(q.name, want.name);
        EXPECT_EQ(q.long_name, want.description) << want.name;
        EXPECT_EQ(q.units, want.unit) << want.name;
        EXPECT_EQ(q.at_altitude, want.at_altitude) << want.name;
        EXPECT_EQ(q.thousandths, want.thousandths) << want.name;
        EXPECT_TRUE(q.member == want.member) << want.name;
        EXPECT_EQ(find_quantity(want.name), &q) << want.name;
        if (i != 0) {
            names += ", ";
            list += ',';
        }
        names += want.name;
        list += want.name;
    }
    EXPECT_EQ(quantity_names(), names);

    std::vector<const Quantity*> chosen;
    std::string error;
    ASSERT_TRUE(parse_quantities(list, chosen, error)) << error;
    ASSERT_EQ(chosen.size(), QUANTITY_COUNT);
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i) EXPECT_EQ(chosen[i], &all[i]);
}

}  // namespace
}  // namespace magstation::grid
