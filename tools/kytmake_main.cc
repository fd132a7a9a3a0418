// Placeholder until this unit lands; replaced by its implementation.
int main() { return 0; }
