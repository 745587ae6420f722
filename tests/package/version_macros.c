/* SPDX-License-Identifier: MIT */
/*
 * version_macros.c - prints the version macros of skiplist.h as the compiler
 * sees them, "MAJOR.MINOR.PATCH NUMBER", for the test that every place the
 * version appears agrees with the header.
 */
#include <skiplist.h>

#include <stdio.h>

int main(void)
{
    printf("%d.%d.%d %ld\n", SKIPLIST_VERSION_MAJOR, SKIPLIST_VERSION_MINOR,
           SKIPLIST_VERSION_PATCH, (long)SKIPLIST_VERSION_NUMBER);
    return 0;
}
