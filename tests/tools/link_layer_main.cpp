// Links one folder's library whole with only the libraries below it: a call
// from the folder into a folder its row does not name leaves a symbol
// undefined, and the build fails.
int main() { return 0; }
