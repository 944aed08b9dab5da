#pragma once
// ArenaEnv's records and observation rows in C++ (read_records,
// observation_rows of _arenasim).

#include <pybind11/pybind11.h>

void addEnvRows(pybind11::module_& m);
