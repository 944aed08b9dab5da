// ArenaEnv's per-step work in C++: "getState" records read by the number
// rules, and the observation rows. Both give exactly what the package's
// Python code gives (arena.records, arena.observation), which stays the
// definition and the path where this module is not built.

#include "envrows.h"

#include "numbertext.h"
#include "recordfields.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

namespace field = arena::streamField;

// A new reference, or the Python error raised (as pybind11 expects).
PyObject* checked(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    return object;
}

py::object owned(PyObject* object) {
    return py::reinterpret_steal<py::object>(checked(object));
}

// The fields of one record's text: 25 fields each followed by ";", then an
// optional "$" (the only form the Python reader accepts); false otherwise.
bool splitRecord(std::string_view text, std::string_view (&fields)[field::count]) {
    if (!text.empty() && text.back() == '$') text.remove_suffix(1);
    size_t start = 0;
    for (int k = 0; k < field::count; ++k) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) return false;
        fields[k] = text.substr(start, end - start);
        start = end + 1;
    }
    return start == text.size();
}

// One record as the RobotRecord tuple: the table's fields, the eight sensors
// as one tuple, led and start button as bools.
py::object recordOf(const std::string_view (&fields)[field::count], PyTypeObject* recordType) {
    std::string text;
    auto whole = [&](int k) {
        text.assign(fields[k]);
        return checked(PyLong_FromLong(arena::stringToInt(text)));
    };
    auto real = [&](int k) {
        text.assign(fields[k]);
        return checked(PyFloat_FromDouble(arena::narrowToFloat(arena::stringToDouble(text))));
    };
    auto flag = [&](int k) {
        text.assign(fields[k]);
        return Py_NewRef(arena::stringToInt(text) != 0 ? Py_True : Py_False);
    };
    auto values = py::reinterpret_steal<py::tuple>(checked(PyTuple_New(18)));
    auto sensors = py::reinterpret_steal<py::tuple>(checked(PyTuple_New(8)));
    for (int s = 0; s < 8; ++s)
        PyTuple_SET_ITEM(sensors.ptr(), s, whole(field::sensor1 + s));
    int at = 0;
    for (int k = field::id; k <= field::rightServo; ++k)
        PyTuple_SET_ITEM(values.ptr(), at++,
                         k >= field::x && k <= field::rightSpeed ? real(k) : whole(k));
    PyTuple_SET_ITEM(values.ptr(), at++, sensors.release().ptr());
    PyTuple_SET_ITEM(values.ptr(), at++, flag(field::led));
    PyTuple_SET_ITEM(values.ptr(), at++, flag(field::startButton));
    // tuple.__new__(RobotRecord, values), as RobotRecord._make does.
    py::tuple arguments = py::make_tuple(values);
    return owned(PyTuple_Type.tp_new(recordType, arguments.ptr(), nullptr));
}

// The records of `texts` (str), or None where a text is not of the
// server's form or not ASCII: the caller then reads them its own way, which
// also raises the error a malformed record deserves. With `missing`, a text
// "-1" (no such robot) gives None in the list.
py::object readRecords(const py::list& texts, const py::type& recordType, bool missing) {
    auto* type = reinterpret_cast<PyTypeObject*>(recordType.ptr());
    if (!PyType_IsSubtype(type, &PyTuple_Type))
        throw py::type_error("record_type must be a tuple type");
    py::list records(texts.size());
    std::string_view fields[field::count];
    for (size_t i = 0; i < texts.size(); ++i) {
        PyObject* item = PyList_GET_ITEM(texts.ptr(), static_cast<py::ssize_t>(i));
        if (!PyUnicode_Check(item) || !PyUnicode_IS_ASCII(item)) return py::none();
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(item, &size);
        if (data == nullptr) throw py::error_already_set();
        std::string_view text(data, static_cast<size_t>(size));
        if (missing && text == "-1") {
            records[i] = py::none();
            continue;
        }
        if (!splitRecord(text, fields)) return py::none();
        records[i] = recordOf(fields, type);
    }
    return records;
}

// The observation's values as 32-bit floats: per robot x, y, heading, wheel
// speeds, encoders and alive, then the distance and bearing of every other
// robot, by the pair rule. The distance computed here is only within a few
// ulps of math.hypot, so a distance too close to a rounding boundary of
// 32-bit floats to be sure of its float, and any pair with a value that is
// not finite, is computed by Python's math itself. The bearing likewise
// comes from a quicker direction where that gives the same float, and
// otherwise from atan2, the same C library function as Python's; the
// bearing's remainder is exact in both.
class Rows {
  public:
    Rows(const py::list& states, const py::list& alive) : n_(static_cast<size_t>(states.size())) {
        if (alive.size() != states.size())
            throw py::value_error("alive must give one flag per state");
        own_.resize(n_ * 8);
        for (size_t i = 0; i < n_; ++i) {
            PyObject* state = PyList_GET_ITEM(states.ptr(), static_cast<py::ssize_t>(i));
            if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 18)
                throw py::type_error("states must be robot records");
            static constexpr int columns[] = {4, 5, 6, 7, 8, 11, 12};
            for (int c = 0; c < 7; ++c)
                own_[i * 8 + static_cast<size_t>(c)] =
                    asDouble(PyTuple_GET_ITEM(state, columns[c]));
            int flag = PyObject_IsTrue(PyList_GET_ITEM(alive.ptr(), static_cast<py::ssize_t>(i)));
            if (flag < 0) throw py::error_already_set();
            own_[i * 8 + 7] = flag ? 1.0 : 0.0;
        }
    }

    size_t width() const { return n_ == 0 ? 0 : 8 + 2 * (n_ - 1); }

    // Every value, row after row.
    std::vector<float> values() {
        std::vector<float> out(n_ * width());
        float* at = out.data();
        for (size_t i = 0; i < n_; ++i) {
            const double* own = &own_[i * 8];
            for (size_t c = 0; c < 8; ++c)
                *at++ = narrowed(own[c]);
            for (size_t j = 0; j < i; ++j) {
                // The distance of robot i from j, already in j's row: the
                // differences only change their signs.
                *at++ = out[j * width() + 8 + 2 * (i - 1)];
                *at++ = narrowed(bearing(own, &own_[j * 8]));
            }
            for (size_t j = i + 1; j < n_; ++j) {
                auto [distance, bearing] = pair(own, &own_[j * 8]);
                *at++ = narrowed(distance);
                *at++ = narrowed(bearing);
            }
        }
        return out;
    }

  private:
    static double asDouble(PyObject* value) {
        double d = PyFloat_AsDouble(value);
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return d;
    }

    arena::rows::Pair pair(const double* own, const double* other) {
        return {distance(own, other), bearing(own, other)};
    }

    double distance(const double* own, const double* other) {
        double dx = other[0] - own[0], dy = other[1] - own[1];
        if (!std::isfinite(dx) || !std::isfinite(dy))
            return math().attr("hypot")(dx, dy).cast<double>();
        // The root of the squares: within two ulps of the exact distance, at
        // an eighth of hypot's cost. Where the squares leave the range of
        // doubles, the root is 0 or infinite: the distance then rounds to 0
        // as a 32-bit float anyway, or the rounding check below sends it to
        // math.hypot.
        double root = std::sqrt(dx * dx + dy * dy);
        return surelyRounds(root) ? root : math().attr("hypot")(dx, dy).cast<double>();
    }

    double bearing(const double* own, const double* other) {
        double dx = other[0] - own[0], dy = other[1] - own[1];
        double heading = own[2];
        if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(heading))
            return byMath(dx, dy, heading).bearing;
        return arena::rows::bearingAsFloat(dx, dy, heading);
    }

    // narrowToFloat, without its call where the value is a float's already.
    static float narrowed(double value) {
        return std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value)
                                                                     : arena::narrowToFloat(value);
    }

    // The pair by Python's math, with its results and its errors.
    arena::rows::Pair byMath(double dx, double dy, double heading) {
        py::module_& m = math();
        double distance = m.attr("hypot")(dx, dy).cast<double>();
        double direction =
            distance == 0 ? -arena::rows::tau / 4 : m.attr("atan2")(dy, dx).cast<double>();
        return {distance,
                m.attr("remainder")(direction - heading, arena::rows::tau).cast<double>()};
    }

    // True where every double within a few ulps of `value` rounds to the
    // same 32-bit float of the same sign.
    static bool surelyRounds(double value) {
        if (value == 0) return true; // both give 0 exactly for (0, 0)
        double slack = value * 0x1p-40;
        return value + slack < static_cast<double>(std::numeric_limits<float>::max()) &&
               static_cast<float>(value - slack) == static_cast<float>(value + slack);
    }

    py::module_& math() {
        if (!math_) math_ = py::module_::import("math");
        return math_;
    }

    size_t n_;
    std::vector<double> own_;
    py::module_ math_;
};

// The rows as a bytearray of 32-bit floats (for numpy), or as a list of
// tuples of floats.
py::object observationRows(const py::list& states, const py::list& alive, bool tuples) {
    Rows rows(states, alive);
    std::vector<float> values = rows.values();
    if (!tuples)
        return owned(
            PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                          static_cast<py::ssize_t>(values.size() * sizeof(float))));
    size_t width = rows.width();
    py::list out(static_cast<size_t>(states.size()));
    for (size_t i = 0; i < out.size(); ++i) {
        auto row =
            py::reinterpret_steal<py::tuple>(checked(PyTuple_New(static_cast<py::ssize_t>(width))));
        for (size_t c = 0; c < width; ++c) {
            size_t j = c < 8 ? i : (c - 8) / 2;
            PyObject* value;
            if (j < i && c % 2 == 0) {
                // The same distance as in row j: the same float object.
                value = PyTuple_GET_ITEM(PyList_GET_ITEM(out.ptr(), static_cast<py::ssize_t>(j)),
                                         static_cast<py::ssize_t>(8 + 2 * (i - 1)));
                Py_INCREF(value);
            } else {
                value = checked(PyFloat_FromDouble(static_cast<double>(values[i * width + c])));
            }
            PyTuple_SET_ITEM(row.ptr(), static_cast<py::ssize_t>(c), value);
        }
        out[i] = row;
    }
    return out;
}

} // namespace

void addEnvRows(py::module_& m) {
    m.def("read_records", &readRecords, py::arg("texts"), py::arg("record_type"),
          py::arg("missing"),
          "Records of getState texts as record_type tuples, or None for a list not of the server's "
          "form.");
    m.def("observation_rows", &observationRows, py::arg("states"), py::arg("alive"),
          py::arg("tuples"),
          "ArenaEnv's observation rows: a bytearray of 32-bit floats, or a list of tuples.");
}
