#pragma once

// Each test class of the server runs through one of these.
int runAccountLifeTests(int argc, char *argv[]);
