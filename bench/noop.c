/* The least a process can cost: started, and ended at once. */
int main(void) {
  return 0;
}
