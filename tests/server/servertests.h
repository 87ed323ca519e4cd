#pragma once

#include <QObject>
#include <memory>

// The test classes of the server, run one after the other by main().
std::unique_ptr<QObject> makeAccountLifeTest();
std::unique_ptr<QObject> makeItemTest();
std::unique_ptr<QObject> makeWireTest();
std::unique_ptr<QObject> makeBackpressureTest();
std::unique_ptr<QObject> makeClientAddressTest();
std::unique_ptr<QObject> makePartsTest();
std::unique_ptr<QObject> makeLifecycleTest();
std::unique_ptr<QObject> makeSmtpTest();
std::unique_ptr<QObject> makeCodeLimitTest();
