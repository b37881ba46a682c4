// A library that lives outside the system and the install prefix.
int plimOutside()
{
    return 7;
}
