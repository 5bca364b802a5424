#include "control/keltar.h"
int main() { return 0; }
