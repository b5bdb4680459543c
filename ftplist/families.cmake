# Format families of the later part of the chain: sources are added to ftplist.
