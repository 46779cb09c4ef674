// Process entry of the recorder program.
int Main_Entry(int argc, char **argv);

int main(int argc, char **argv) { return Main_Entry(argc, argv); }
