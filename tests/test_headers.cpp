// Holds the test programs' precompiled headers: compiled with the options
// of every test file, it gives them the test framework and the standard
// headers they share. It has no tests of its own.
