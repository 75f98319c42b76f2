// The Python module over the station API: the dialogue's numbers for
// scalars and numpy arrays of any shape, broadcast the numpy way, computed
// on several threads with the GIL released.
#include "python/grid_layout.hpp"
#include "python/kernels.hpp"

#include "magstation/quantities.hpp"
#include "magstation/station.hpp"
#include "magstation/version.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace py = pybind11;

namespace {

using magstation::python::Kind;

// The fields of each kind of result, in order, and their meanings.
struct Field {
    const char* name;
    const char* doc;
};

// A unit as the text of a docstring says it.
std::string unit_text(std::string_view unit) { return unit == "degree" ? "degrees" : std::string(unit); }

// A station's fields: the catalogue's quantities, with docstrings made from
// their descriptions ("modified dip at the altitude, degrees, to
// thousandths"). Made once and kept for the life of the process, like the
// module's types that point at them.
const Field* station_fields() {
    struct Texts {
        std::array<std::string, magstation::QUANTITY_COUNT> names, docs;
        std::array<Field, magstation::QUANTITY_COUNT> fields;
    };
    static const Texts* const texts = [] {
        auto* t = new Texts;
        for (std::size_t i = 0; i < magstation::QUANTITY_COUNT; ++i) {
            const magstation::Quantity& q = magstation::QUANTITIES[i];
            t->names[i] = q.name;
            t->docs[i] = std::string(q.description) + (q.at_altitude ? " at the altitude" : "") + ", " +
                         unit_text(q.unit) + (q.thousandths ? ", to thousandths" : "");
            t->fields[i] = {t->names[i].c_str(), t->docs[i].c_str()};
        }
        return t;
    }();
    return texts->fields.data();
}

constexpr Field GEOMAGNETIC_FIELDS[] = {
    {"gm_lat", "geomagnetic (dipole) latitude, degrees, -90 to 90"},
    {"gm_long", "geomagnetic (dipole) longitude, degrees, 0 to 360"},
};
constexpr Field GEOGRAPHIC_FIELDS[] = {
    {"lat", "geographic latitude, degrees north, -90 to 90"},
    {"lon", "geographic longitude, degrees east, 0 to 360"},
};
// The names of the position a result was computed for.
template <Kind K>
constexpr std::array<const char*, 2> POSITION_NAMES =
    K == Kind::Geographic ? std::array<const char*, 2>{"gm_lat", "gm_long"} : std::array<const char*, 2>{"lat", "lon"};

constexpr const char* FAULT_DOC =
    "the fault's code, empty where the computation succeeded: a report code (\"M6201\") where the arithmetic "
    "faulted, or a refusal: \"E0001\" altitude out of range, \"E0002\" latitude NaN, \"E0003\" longitude NaN "
    "(gm_lat and gm_long for to_geographic); its result fields are NaN";

// The str() and repr() of a Python object.
std::string str_of(py::handle h) { return py::str(h).cast<std::string>(); }
std::string repr_of(py::handle h) { return py::repr(h).cast<std::string>(); }

// numpy, imported once. Kept for the life of the process: a static object
// would be released after the interpreter has finished.
const py::module_& numpy() {
    static const py::module_* const module = new py::module_(py::module_::import("numpy"));
    return *module;
}

// A result: for scalar input the values themselves, shown as numpy float32
// scalars, for array input one float32 array per field and an array of
// fault codes.
template <Kind K>
struct Result {
    static constexpr std::size_t COUNT = magstation::python::field_count(K);
    bool scalar = true;
    std::array<float, COUNT> values{};
    std::string fault;
    std::array<py::object, COUNT> arrays;
    py::object faults;
    // The position given (lat, lon; gm_lat, gm_long for to_geographic) as
    // float32, before broadcasting, for to_dataframe.
    std::array<py::object, 2> position;

    py::object field(std::size_t i) const {
        if (!scalar) return arrays[i];
        return numpy().attr("float32")(values[i]);
    }
    py::object fault_field() const { return scalar ? py::object(py::str(fault)) : faults; }
};

template <Kind K>
const Field* fields_of() {
    if constexpr (K == Kind::Station) return station_fields();
    if constexpr (K == Kind::Geomagnetic) return GEOMAGNETIC_FIELDS;
    if constexpr (K == Kind::Geographic) return GEOGRAPHIC_FIELDS;
}

template <Kind K>
py::tuple keys() {
    py::tuple names(Result<K>::COUNT + 1);
    for (std::size_t i = 0; i < Result<K>::COUNT; ++i) names[i] = py::str(fields_of<K>()[i].name);
    names[Result<K>::COUNT] = py::str("fault");
    return names;
}

template <Kind K>
py::dict to_dict(const Result<K>& r) {
    py::dict d;
    for (std::size_t i = 0; i < Result<K>::COUNT; ++i) d[fields_of<K>()[i].name] = r.field(i);
    d["fault"] = r.fault_field();
    return d;
}

template <Kind K>
void define_result(py::module_& m, const char* name, const char* doc) {
    using R = Result<K>;
    py::class_<R> c(m, name, doc);
    for (std::size_t i = 0; i < R::COUNT; ++i) {
        const Field& f = fields_of<K>()[i];
        c.def_property_readonly(
            f.name, [i](const R& r) { return r.field(i); }, f.doc);
    }
    c.def_property_readonly("fault", &R::fault_field, FAULT_DOC);
    c.def(
        "keys", [](const R&) { return keys<K>(); }, "The field names, in order.");
    c.def("__getitem__", [](const R& r, const std::string& key) -> py::object {
        for (std::size_t i = 0; i < R::COUNT; ++i)
            if (key == fields_of<K>()[i].name) return r.field(i);
        if (key == "fault") return r.fault_field();
        throw py::key_error(key);
    });
    c.def("__iter__", [](const R&) { return py::iter(keys<K>()); });
    c.def("__len__", [](const R&) { return R::COUNT + 1; });
    c.def("to_dict", &to_dict<K>, "The fields as a dict, in order.");
    c.def(
        "to_dataframe",
        [](const R& r) {
            py::module_ pandas;
            try {
                pandas = py::module_::import("pandas");
            } catch (py::error_already_set&) {
                throw py::import_error("to_dataframe needs pandas, which is not installed; to_dict() does not");
            }
            // The position first, broadcast to the results' shape.
            const py::module_& np = numpy();
            const py::object shape = r.scalar ? py::object(py::tuple()) : r.arrays[0].attr("shape");
            py::dict columns;
            for (std::size_t i = 0; i < 2; ++i)
                columns[POSITION_NAMES<K>[i]] = np.attr("ravel")(np.attr("broadcast_to")(r.position[i], shape));
            for (auto item : to_dict<K>(r)) columns[item.first] = np.attr("ravel")(item.second);
            return pandas.attr("DataFrame")(columns);
        },
        "The position given (lat, lon; gm_lat, gm_long for to_geographic, as float32) and the fields, as a pandas "
        "DataFrame, one row per element (in C order). Needs pandas.");
    c.def("__repr__", [name](const R& r) {
        std::string text = std::string(name) + "(";
        if (r.scalar) {
            for (std::size_t i = 0; i < R::COUNT; ++i)
                text += std::string(fields_of<K>()[i].name) + "=" + repr_of(r.field(i)) + ", ";
            return text + "fault=" + repr_of(py::str(r.fault)) + ")";
        }
        const py::object shape = r.arrays[0].attr("shape");
        const py::object faulted = numpy().attr("count_nonzero")(r.faults.attr("__ne__")(py::str("")));
        return text + "shape=" + repr_of(shape) + ", faults=" + repr_of(faulted) + ")";
    });
}

// The catalogue of a station's quantities: QUANTITIES, a tuple of the named
// tuples Quantity(name, unit, description, at_altitude, thousandths,
// dialogue_decimals), dialogue_decimals None for a quantity the dialogue
// does not print.
void define_quantities(py::module_& m) {
    const py::object quantity = py::module_::import("collections")
                                    .attr("namedtuple")("Quantity",
                                                        py::make_tuple("name", "unit", "description", "at_altitude",
                                                                       "thousandths", "dialogue_decimals"),
                                                        py::arg("module") = "magstation");
    quantity.attr("__doc__") =
        "A quantity of a station's results: its field name, unit (UDUNITS), description, whether it depends on "
        "the altitude, whether it is a stored value rounded to thousandths, and the decimals the dialogue prints "
        "it with (None when the dialogue does not print it).";
    py::tuple all(magstation::QUANTITY_COUNT);
    for (std::size_t i = 0; i < magstation::QUANTITY_COUNT; ++i) {
        const magstation::Quantity& q = magstation::QUANTITIES[i];
        const py::object decimals = q.dialogue_decimals == magstation::NOT_PRINTED_BY_DIALOGUE
                                        ? py::none()
                                        : py::object(py::int_(q.dialogue_decimals));
        all[i] = quantity(py::str(q.name.data(), q.name.size()), py::str(q.unit.data(), q.unit.size()),
                          py::str(q.description.data(), q.description.size()), py::bool_(q.at_altitude),
                          py::bool_(q.thousandths), decimals);
    }
    m.attr("Quantity") = quantity;
    m.attr("QUANTITIES") = all;
}

// ---- arguments ----

std::string not_a_number(const char* name, py::handle value) {
    return std::string(name) + " must be a number or an array of numbers, not " + repr_of(value).substr(0, 80);
}

// The index in an array of a shape of its i-th element in C order: "3"
// for one dimension, "(1, 0)" for more.
std::string index_text(py::ssize_t i, const py::object& shape) {
    const py::tuple dims = shape;
    std::string text;
    for (py::ssize_t d = static_cast<py::ssize_t>(dims.size()); d-- > 0;) {
        const auto extent = dims[static_cast<std::size_t>(d)].cast<py::ssize_t>();
        text = std::to_string(i % extent) + (text.empty() ? "" : ", ") + text;
        i /= extent;
    }
    return dims.size() == 1 ? text : "(" + text + ")";
}

// pandas.NA, the missing value of pandas' nullable dtypes, when pandas is
// loaded (it is not imported for this); nullptr otherwise.
PyObject* pandas_missing_value() {
    PyObject* pandas = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas");  // borrowed
    if (pandas == nullptr || pandas == Py_None) return nullptr;
    const py::object na = py::reinterpret_borrow<py::object>(pandas).attr("__dict__").attr("get")("NA");
    return na.is_none() ? nullptr : na.ptr();  // a singleton, which pandas keeps
}

// An array of Python objects (None among numbers, ints past 2^64, numbers
// of other types) as float64, element by element. numpy would make None a
// NaN and parse a str; here each is a TypeError. A NaN given as a number is
// kept, and pandas.NA is a NaN: both are missing values, which the station
// computation refuses element by element. An int past the double's range
// raises OverflowError, as float() does.
py::array objects_as_float64(const py::object& objects, const char* name) {
    const py::object shape = objects.attr("shape");
    const py::object flat = objects.attr("ravel")();
    py::array_t<double> out(py::len(flat));
    double* data = out.mutable_data();
    PyObject* const missing = pandas_missing_value();
    py::ssize_t i = 0;
    for (const py::handle element : flat) {
        PyObject* e = element.ptr();
        if (missing != nullptr && e == missing) {
            data[i++] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        if (e == Py_None || PyUnicode_Check(e) || PyBytes_Check(e) || PyByteArray_Check(e)) {
            const std::string where = py::len(shape) == 0 ? "" : " (at index " + index_text(i, shape) + ")";
            throw py::type_error(not_a_number(name, element) + where);
        }
        const double d = PyFloat_AsDouble(e);  // __float__, or __index__ for ints
        if (d == -1.0 && PyErr_Occurred()) {
            if (PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            throw py::type_error(not_a_number(name, element));
        }
        data[i++] = d;
    }
    return out.attr("reshape")(shape);
}

// numpy's warning of an invalid operation silenced for the length of a
// conversion: a signalling NaN made a float32 raises the invalid flag, and
// numpy would warn of it (or raise, where warnings are errors) for what is a
// missing value, which the station computation refuses as such.
class QuietNaNs {
public:
    QuietNaNs() : state_(numpy().attr("errstate")(py::arg("invalid") = "ignore")) { state_.attr("__enter__")(); }
    QuietNaNs(const QuietNaNs&) = delete;
    QuietNaNs& operator=(const QuietNaNs&) = delete;
    ~QuietNaNs() {
        // Never raises: numpy's errstate puts the former state back.
        const py::error_scope keep;  // an exception on its way out stays as it is
        PyObject* result = PyObject_CallMethod(state_.ptr(), "__exit__", "OOO", Py_None, Py_None, Py_None);
        if (result == nullptr) PyErr_Clear();
        Py_XDECREF(result);
    }

private:
    py::object state_;
};

// An argument as float32: float32 as it is (in the machine's byte order),
// any other real dtype, integers and Python numbers rounded to nearest.
py::array as_float32(py::handle value, const char* name) {
    const py::module_& np = numpy();
    const QuietNaNs quiet;
    py::object a;
    try {
        a = np.attr("asarray")(value);
    } catch (py::error_already_set& e) {
        throw py::type_error(std::string(name) + " must be a number or an array of numbers: " + e.what());
    }
    const py::dtype dtype = a.attr("dtype");
    const char kind = dtype.kind();
    if (kind == 'O') {
        a = objects_as_float64(a, name);
    } else if (kind != 'f' && kind != 'i' && kind != 'u') {
        throw py::type_error(std::string(name) + " must be a number or an array of real numbers, not dtype " +
                             str_of(dtype));
    }
    return a.attr("astype")(np.attr("dtype")("=f4"), py::arg("copy") = false);
}

// Whether a value is a bool: Python's, or numpy's (a scalar or an array).
bool is_bool(py::handle h) {
    if (PyBool_Check(h.ptr())) return true;
    if (py::isinstance(h, numpy().attr("bool_"))) return true;
    return py::isinstance<py::array>(h) && py::reinterpret_borrow<py::array>(h).dtype().kind() == 'b';
}

// The name of a value's type as a message shows it: "float", "numpy.bool_".
std::string type_name(py::handle h) {
    const py::handle type = py::type::handle_of(h);
    const std::string module = str_of(type.attr("__module__")), name = str_of(type.attr("__qualname__"));
    return module == "builtins" ? name : module + "." + name;
}

// The threads a call may use; 0 for None, the library's default. Any
// integer is taken, as operator.index takes it: an int, a numpy integer, a
// 0-d integer array. Not a bool, although Python's is an int: numpy refuses
// its own as an index, and a count of True threads says nothing.
unsigned thread_count(const py::object& threads) {
    if (threads.is_none()) return 0;
    py::object count;
    if (!is_bool(threads) && PyIndex_Check(threads.ptr()))
        count = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
    if (!count) {
        PyErr_Clear();  // PyNumber_Index's TypeError, such as a 1-d array's
        throw py::type_error("threads must be an integer or None, not " + type_name(threads));
    }
    // Out of range is a ValueError however far out: past a long long too.
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (overflow != 0) {
        const std::string bits = str_of(count.attr("bit_length")());
        throw py::value_error("threads must be from 1 to 256, not " + std::string(overflow < 0 ? "a negative" : "an") +
                              " int of " + bits + " bits");
    }
    if (n < 1 || n > 256) throw py::value_error("threads must be from 1 to 256, not " + std::to_string(n));
    return static_cast<unsigned>(n);
}

// A Python float or int (not a bool), which takes the fast path.
bool plain_number(py::handle h) { return PyFloat_CheckExact(h.ptr()) || (PyLong_CheckExact(h.ptr())); }

// A double that is a NaN (a missing value) as a float32 NaN of its sign,
// read and made from the bits: converting a signalling NaN would raise the
// invalid flag.
bool is_nan_double(double d) { return (std::bit_cast<std::uint64_t>(d) & 0x7FFFFFFFFFFFFFFFu) > 0x7FF0000000000000u; }
float nan_float32(double d) {
    return std::bit_cast<float>((std::bit_cast<std::uint64_t>(d) >> 63 != 0 ? 0x80000000u : 0u) | 0x7FC00000u);
}

float plain_float32(py::handle h) {
    if (PyFloat_CheckExact(h.ptr())) {
        const double d = PyFloat_AS_DOUBLE(h.ptr());
        return is_nan_double(d) ? nan_float32(d) : static_cast<float>(d);
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
    if (overflow == 0) return static_cast<float>(n);
    // Beyond 2^63: through the double, which is inf past the float32 range.
    // Past the double's range Python itself refuses, with OverflowError.
    const double d = PyLong_AsDouble(h.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<float>(d);
}

// ---- the computations ----

// The broadcast shape of the arguments (numpy's rule: aligned at the last
// dimension, each extent equal or 1), found from their shapes alone.
// ValueError when they do not broadcast together.
std::vector<py::ssize_t> broadcast_shape(const py::list& arrays, const char* const* names) {
    std::vector<std::vector<py::ssize_t>> shapes;
    std::size_t rank = 0;
    for (const py::handle a : arrays) {
        std::vector<py::ssize_t>& s = shapes.emplace_back();
        for (const py::handle extent : a.attr("shape")) s.push_back(extent.cast<py::ssize_t>());
        rank = std::max(rank, shapes.back().size());
    }
    std::vector<py::ssize_t> shape(rank, 1);
    for (const auto& s : shapes) {
        for (std::size_t k = 0; k < s.size(); ++k) {
            py::ssize_t& extent = shape[rank - s.size() + k];
            if (s[k] == extent || s[k] == 1) continue;
            if (extent != 1) {
                std::string text;
                for (std::size_t i = 0; i < shapes.size(); ++i)
                    text += std::string(i ? ", " : "") + names[i] + " " + repr_of(arrays[i].attr("shape"));
                throw py::value_error("the arguments' shapes do not broadcast together: " + text);
            }
            extent = s[k];
        }
    }
    return shape;
}

std::string bytes_text(double bytes) {
    const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t u = 0;
    while (bytes >= 1024 && u + 1 < std::size(units)) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

// MemoryError, before anything is allocated, when a call's results and the
// contiguous copies of its broadcast arguments would need more than the
// machine's memory: the pages would be allocated, then filled until the
// system kills the process. A count past 2^64 bytes is refused as such.
void check_memory(const char* function, const std::vector<py::ssize_t>& shape, std::size_t per_element) {
    std::size_t elements = 1;
    bool overflow = false;
    for (const py::ssize_t extent : shape) overflow = __builtin_mul_overflow(elements, extent, &elements) || overflow;
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return;  // no element, whatever the others
    std::size_t bytes = 0;
    overflow = overflow || __builtin_mul_overflow(elements, per_element, &bytes);
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return;  // not known: left to the allocator
    const double memory = static_cast<double>(pages) * static_cast<double>(page);
    if (!overflow && static_cast<double>(bytes) <= memory) return;
    std::string message = function;
    message += "() would need ";
    if (overflow) {
        message += "more than 2^64 bytes";
    } else {
        message += bytes_text(static_cast<double>(bytes));
        message += " (";
        message += std::to_string(bytes);
        message += " bytes)";
    }
    message += " to compute results of shape (";
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (k != 0) message += ", ";
        message += std::to_string(shape[k]);
    }
    if (shape.size() == 1) message += ",";
    message += "), more than the machine's ";
    message += bytes_text(memory);
    message += " of memory";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

// Python's main thread, the only one in which its signal handlers run.
unsigned long main_thread_ident() {
    static const unsigned long ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    return ident;
}

constexpr const char* function_name(Kind kind) {
    switch (kind) {
        case Kind::Station: return "station";
        case Kind::Geomagnetic: return "to_geomagnetic";
        case Kind::Geographic: return "to_geographic";
    }
    return "";
}

template <Kind K>
Result<K> compute(const py::object* inputs, const char* const* names, const py::object& threads) {
    constexpr std::size_t INPUTS = magstation::python::input_count(K);
    const unsigned t = thread_count(threads);
    Result<K> result;
    bool all_plain = true;
    for (std::size_t i = 0; i < INPUTS; ++i) all_plain = all_plain && plain_number(inputs[i]);
    if (all_plain) {
        float in[INPUTS];
        for (std::size_t i = 0; i < INPUTS; ++i) in[i] = plain_float32(inputs[i]);
        for (std::size_t i = 0; i < 2; ++i) result.position[i] = numpy().attr("float32")(in[i]);
        char code[6] = {};
        magstation::python::compute_one(K, in, result.values.data(), code);
        result.fault = code;
        return result;
    }

    const py::module_& np = numpy();
    py::list converted;
    for (std::size_t i = 0; i < INPUTS; ++i) converted.append(as_float32(inputs[i], names[i]));
    for (std::size_t i = 0; i < 2; ++i) result.position[i] = converted[i];
    {
        // Each result field is n float32s and the faults n five-character
        // strings; an argument is copied, n float32s, unless it already is
        // the whole shape, contiguous.
        const std::vector<py::ssize_t> shape = broadcast_shape(converted, names);
        std::size_t per_element = (Result<K>::COUNT + 5) * sizeof(float);
        for (std::size_t i = 0; i < INPUTS; ++i) {
            const py::array a = converted[i];
            const bool whole = a.ndim() == static_cast<py::ssize_t>(shape.size()) &&
                               std::equal(shape.begin(), shape.end(), a.shape()) &&
                               (a.flags() & py::array::c_style) != 0;
            if (!whole) per_element += sizeof(float);
        }
        check_memory(function_name(K), shape, per_element);
    }
    const py::tuple arrays = np.attr("broadcast_arrays")(*converted).cast<py::tuple>();
    const py::object shape = arrays[0].attr("shape");
    std::array<py::array_t<float, py::array::c_style>, INPUTS> flat;
    for (std::size_t i = 0; i < INPUTS; ++i) flat[i] = np.attr("ascontiguousarray")(arrays[i]).attr("reshape")(-1);
    const std::size_t n = static_cast<std::size_t>(flat[0].size());

    std::array<py::array_t<float>, Result<K>::COUNT> out;
    std::array<float*, Result<K>::COUNT> out_data{};
    for (std::size_t i = 0; i < Result<K>::COUNT; ++i) {
        out[i] = py::array_t<float>(static_cast<py::ssize_t>(n));
        out_data[i] = out[i].mutable_data();
    }
    py::array faults = np.attr("zeros")(n, "U5");
    auto* codes = static_cast<char32_t*>(faults.mutable_data());
    std::array<const float*, INPUTS> in_data{};
    for (std::size_t i = 0; i < INPUTS; ++i) in_data[i] = flat[i].data();
    // Python runs its signal handlers (Ctrl-C's KeyboardInterrupt) in the
    // main thread only: there the calling thread takes the GIL back between
    // the steps of the computation to let them run, and a handler's exception
    // ends the call. The pool's threads never see a Python object.
    const bool main_thread = PyThread_get_thread_ident() == main_thread_ident();
    const std::function<bool()> interrupted = [] {
        py::gil_scoped_acquire acquire;
        return PyErr_CheckSignals() != 0;
    };
    bool finished = false;
    {
        py::gil_scoped_release release;
        finished = magstation::python::compute_many(K, in_data.data(), n, out_data.data(), codes, t,
                                                    main_thread ? interrupted : std::function<bool()>());
    }
    if (!finished) throw py::error_already_set();  // the handler's exception, set by PyErr_CheckSignals

    const bool scalar_shape = py::len(shape) == 0;
    if (scalar_shape) {  // shape (): scalars out, as numpy's own functions give
        for (std::size_t i = 0; i < Result<K>::COUNT; ++i) result.values[i] = out_data[i][0];
        std::string code;
        for (int c = 0; c < 5 && codes[c] != 0; ++c) code += static_cast<char>(codes[c]);
        result.fault = code;
        return result;
    }
    result.scalar = false;
    for (std::size_t i = 0; i < Result<K>::COUNT; ++i) result.arrays[i] = out[i].attr("reshape")(shape);
    result.faults = faults.attr("reshape")(shape);
    return result;
}

}  // namespace

PYBIND11_MODULE(_magstation, m) {
    m.doc() = "magstation's station computation, bit for bit the dialogue's, over numpy arrays.";
    define_result<Kind::Station>(m, "StationResult",
                                 "The results of station(): one field per quantity (float32) and fault.");
    define_result<Kind::Geomagnetic>(m, "GeomagneticResult",
                                     "The results of to_geomagnetic(): gm_lat, gm_long (float32) and fault.");
    define_result<Kind::Geographic>(m, "GeographicResult",
                                    "The results of to_geographic(): lat, lon (float32) and fault.");

    m.def(
        "station",
        [](py::object lat, py::object lon, py::object altitude_km, py::object threads) {
            const py::object inputs[] = {lat, lon, altitude_km};
            const char* const names[] = {"lat", "lon", "altitude_km"};
            return compute<Kind::Station>(inputs, names, threads);
        },
        py::arg("lat"), py::arg("lon"), py::arg("altitude_km") = 300.0, py::kw_only(), py::arg("threads") = py::none(),
        R"(The dialogue's results for stations.

lat          geodetic latitude, degrees north (-90 to 90 in use; any value accepted,
             NaN refused)
lon          longitude, degrees east (any value but NaN)
altitude_km  altitude above the ellipsoid, km (default 300, the dialogue's),
             -1000 to 1000000 as float32, both ends included
threads      threads for large arrays: an integer from 1 to 256 (an int, a numpy
             integer; not a bool), or None for one per processor this process
             may run on; the result does not depend on it

The arguments are scalars or array-likes of any shapes that broadcast together.
Each is taken as float32, the single-precision value the dialogue stores:
float32 as it is, float64, other real dtypes, ints and Python numbers rounded
to nearest. Every result field is float32, of the broadcast shape (a numpy
float32 scalar for scalar input), one per quantity of QUANTITIES and in its
order: first the dialogue's stored values, to thousandths (modip, fh, ...),
then the field's components and the values before the rounding; each
field's docstring gives its meaning and unit. fault holds the report code
("M6201") where a station's arithmetic faulted (latitude 180, say), and a
refusal before any arithmetic where an input is: "E0001" an altitude
outside -1000 to 1000000 km, NaN or infinite (below, the main field's
expansion diverges towards the Earth's core; above, other fields
dominate), "E0002" a latitude that is NaN, "E0003" a longitude that is NaN
(a missing value: np.nan, a NaN of any float dtype or sign, pandas.NA),
checked in that order; its fields are NaN. It never raises for a station,
so one bad or missing value in an array faults its own element alone. A
bad argument raises TypeError (None or text among the numbers, a threads
that is no integer), ValueError (shapes that do not broadcast, threads out
of range) or OverflowError (an int past the double's range). Results that
would need more than the machine's memory raise MemoryError before any is
allocated. Ctrl-C stops a long call within milliseconds: KeyboardInterrupt,
the results dropped.)");

    m.def(
        "to_geomagnetic",
        [](py::object lat, py::object lon, py::object threads) {
            const py::object inputs[] = {lat, lon};
            const char* const names[] = {"lat", "lon"};
            return compute<Kind::Geomagnetic>(inputs, names, threads);
        },
        py::arg("lat"), py::arg("lon"), py::kw_only(), py::arg("threads") = py::none(),
        R"(Geographic (lat, lon, degrees) to geomagnetic dipole coordinates: gm_lat,
gm_long (degrees, float32) and fault, "E0002" where lat is NaN and "E0003"
where lon is, a report code where the arithmetic faulted. Arguments and
errors as for station().)");

    m.def(
        "to_geographic",
        [](py::object gm_lat, py::object gm_long, py::object threads) {
            const py::object inputs[] = {gm_lat, gm_long};
            const char* const names[] = {"gm_lat", "gm_long"};
            return compute<Kind::Geographic>(inputs, names, threads);
        },
        py::arg("gm_lat"), py::arg("gm_long"), py::kw_only(), py::arg("threads") = py::none(),
        R"(Geomagnetic dipole coordinates (gm_lat, gm_long, degrees) to geographic
ones: lat, lon (degrees, lon 0 to 360, float32) and fault, "E0002" where
gm_lat is NaN and "E0003" where gm_long is, a report code where the
arithmetic faulted. Arguments and errors as for station().)");

    m.def(
        "_as_float32", [](py::object value, const char* name) { return as_float32(value, name); }, py::arg("value"),
        py::arg("name"),
        "The argument as station() takes it: a float32 array of its shape, or station()'s error naming it.");

    define_quantities(m);
    magstation::python::define_grid_layout(m);
    m.attr("__version__") = MAGSTATION_VERSION_STRING;
}
