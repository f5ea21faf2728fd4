/* The least a program costs to start and end, for the start part of the
 * loader benchmark: a C program that does nothing. */
int main(void)
{
    return 0;
}
