#pragma once

// Each test class of the server runs through one of these.
int runAccountLifeTests(int argc, char *argv[]);
int runItemTests(int argc, char *argv[]);
int runWireTests(int argc, char *argv[]);
int runPartsTests(int argc, char *argv[]);
int runLifecycleTests(int argc, char *argv[]);
int runSmtpTests(int argc, char *argv[]);
