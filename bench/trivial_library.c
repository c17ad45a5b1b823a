/* A library with one function and nothing else, for the baseline of the
 * runner's start to load. */
int zelkBenchTrivial(void);
int zelkBenchTrivial(void) {
   return 0;
}
