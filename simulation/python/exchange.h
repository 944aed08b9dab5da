#pragma once
// The module's exchange_ended (addExchange): one pipelined round on several
// robot connections.

#include <pybind11/pybind11.h>

void addExchange(pybind11::module_& m);
