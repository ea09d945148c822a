#pragma once
// The tests' precompiled header: the shared one, the test framework and the
// Qt parts nearly every test executable includes. Only outside headers, so
// that no change of ours rebuilds it.
#include "pch.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
