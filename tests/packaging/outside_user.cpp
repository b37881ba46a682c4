// A program that loads the library outside the system and the install prefix.
int plimOutside();

int main()
{
    return plimOutside() == 7 ? 0 : 1;
}
