#pragma once
// The module's read_records and observation_rows (addEnvRows): ArenaEnv's
// per-step work in C++.

#include <pybind11/pybind11.h>

#include "pairrule.h"

void addEnvRows(pybind11::module_& m);
