// The quantities a grid can hold: see quantities.hpp.
#include "tools/grid/quantities.hpp"

namespace magstation::grid {

namespace {

// The library's catalogue in the file's terms, made at the first call.
const std::vector<Quantity>& catalogue() {
    // Built once, even when threads race to the first call, and never changed afterwards. So the
    // pointers that find_quantity() hands out stay valid, and a quantity has one address.
    static const std::vector<Quantity> all = [] {
        std::vector<Quantity> quantities;
        for (const magstation::Quantity& q : QUANTITIES)
            quantities.push_back({q.name, q.description, q.unit, q.at_altitude, q.thousandths, q.member});
        return quantities;
    }();
    return all;
}

}  // namespace

const std::vector<Quantity>& all_quantities() { return catalogue(); }

const Quantity* find_quantity(std::string_view name) {
    for (const Quantity& q : catalogue())
        if (q.name == name) return &q;
    return nullptr;
}

std::string quantity_names() {
    std::string names;
    for (const Quantity& q : catalogue()) {
        if (!names.empty()) names += ", ";
        names += q.name;
    }
    return names;
}

// Cuts one name off the front of `list` each turn. `quantities` is assigned only when the whole
// list has passed, so a failed call leaves it as it was.
bool parse_quantities(std::string_view list, std::vector<const Quantity*>& quantities, std::string& error) {
    const std::string_view whole = list;
    std::vector<const Quantity*> chosen;
    for (;;) {
        const std::size_t comma = list.find(',');
        // Without a comma, find() gives npos and substr() takes all that is left. For "dip," the
        // second turn finds an empty name, so a trailing comma is an error, as an empty list is.
        const std::string_view name = list.substr(0, comma);
        const Quantity* q = find_quantity(name);
        if (q == nullptr) {
            error = name.empty()
                        ? "--vars has an empty name in '" + std::string(whole) + "'"
                        : "unknown variable '" + std::string(name) + "'; the variables are " + quantity_names();
            return false;
        }
        // Equal names lead to the same catalogue entry, so comparing addresses finds a repeat.
        for (const Quantity* earlier : chosen) {
            if (earlier == q) {
                error = "--vars names '" + std::string(name) + "' twice";
                return false;
            }
        }
        chosen.push_back(q);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    quantities = std::move(chosen);
    return true;
}

}  // namespace magstation::grid
