// The program of a link check: it calls nothing, the whole library it is
// linked with has to find every symbol it uses in what that library links.
int main() { return 0; }
