// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in module: the binding (VorlaneLv2.cpp, linked whole) provides lv2_descriptor, the one
// symbol the module exports.
