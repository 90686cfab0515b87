[Sulvex at @MyAddr: moved to the personal base on @Date]

