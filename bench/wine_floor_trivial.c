/* The least a Windows program costs under Wine: it starts and ends. */
int wmain(void) { return 0; }
