/* The floor of any process: built with the same flags as tallyback, it does
   nothing and ends.  bench/run.sh times tallyback's whole run against it. */
int main(void) { return 0; }
