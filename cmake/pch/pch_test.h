// Shared by testsupport and every test executable (they reuse its PCH).
#pragma once
#include "pch_gui.h"

#include <QSignalSpy>
#include <QTest>
