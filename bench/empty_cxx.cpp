// What a C++ program costs to start and end with the C++ runtime that quorin
// links (libstdc++, shared) loaded, for the start part of the loader
// benchmark: it does nothing itself.
int main()
{
    return 0;
}
