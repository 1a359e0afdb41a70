export async function babyStation() {}
